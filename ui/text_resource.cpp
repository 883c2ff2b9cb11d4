/*
 * Draws a wrapping text block: the inherited image parts first, then the text laid out with GDI+
 * inside rect_ at the layout scale.
 */
#include "ui/text_resource.h"

#include "core/support/system_info.h"
#include "ui/display_scale.h"
#include "ui/widget_drawing.h"

namespace tavrin {

// Without styles, it uses defaults chosen by the OS version class.
CTextResource::CTextResource(int32_t id, const std::wstring& text, const WidgetStyles* styles)
    : CImageResource(kWidgetText, id, styles ? *styles : DefaultImageStyles(OsVersionClass())),
      text_(text) {}

bool CTextResource::Draw(HDC dc) {
  if (!visible_)
    return true;
  const WidgetStyle style = CurrentStyle();
  const double scale = LayoutScale();
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  DrawImageParts(g, style, scale);
  Gdiplus::StringFormat format;
  // kWrapping leaves the no-wrap flag unset, so DrawWidgetText breaks the text into lines.
  PrepareStringFormat(&format, style.horizontal_alignment, style.vertical_alignment,
                      TextLayout::kWrapping);
  DrawWidgetText(g, text_, rect_, style, format, scale, TextLayout::kWrapping);
  return true;
}

}  // namespace tavrin
