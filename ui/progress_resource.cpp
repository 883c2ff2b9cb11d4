/*
 * Draws a horizontal progress bar over the inherited image widget. The constructor, SetRect and
 * SetPercentage each recompute bar_rect_ from rect_ and percentage_, so the cached bar follows
 * both. Draw paints the inherited parts first, then fills bar_rect_ in the style's text colour.
 */
#include "ui/progress_resource.h"

#include "core/support/system_info.h"
#include "ui/display_scale.h"
#include "ui/widget_drawing.h"
#include "ui/widget_geometry.h"

namespace tavrin {
namespace {

constexpr uint32_t kFullPercentage = 100;

}  // namespace

CProgressResource::CProgressResource(int32_t id, const WidgetStyles* styles)
    : CImageResource(kWidgetProgress, id, styles ? *styles : DefaultImageStyles(OsVersionClass())) {
  bar_rect_ = ProgressBarRect(rect_, percentage_);
}

bool CProgressResource::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  CImageResource::SetRect(left, top, right, bottom);
  bar_rect_ = ProgressBarRect(rect_, percentage_);
  return true;
}

void CProgressResource::SetPercentage(uint32_t percentage) {
  // Clamps rather than rejects: 250 is stored as 100.
  percentage_ = percentage > kFullPercentage ? kFullPercentage : percentage;
  bar_rect_ = ProgressBarRect(rect_, percentage_);
}

bool CProgressResource::Draw(HDC dc) {
  if (!visible_)
    return true;
  const WidgetStyle style = CurrentStyle();
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  DrawImageParts(g, style, LayoutScale());
  // An empty bar leaves only the track drawn.
  if (bar_rect_.width() <= 0 || bar_rect_.height() <= 0)
    return true;
  // The bar's corner radius is the style's value as it stands, without the layout scale.
  Gdiplus::SolidBrush bar(Gdiplus::Color(static_cast<Gdiplus::ARGB>(style.text_color)));
  // A radius below 1 fills a plain rectangle instead of a rounded path.
  if (style.corner_radius < 1) {
    g.FillRectangle(&bar, bar_rect_.left, bar_rect_.top, bar_rect_.width(), bar_rect_.height());
    return true;
  }
  Gdiplus::GraphicsPath path;
  AddRoundedRect(&path, bar_rect_, style.corner_radius);
  g.FillPath(&bar, &path);
  return true;
}

}  // namespace tavrin
