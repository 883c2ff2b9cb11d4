/*
 * Draws check boxes that switch between a borrowed checked picture and a borrowed unchecked
 * picture. ShownPicture chooses one of them from checked_. Toggling the check or replacing either
 * picture recomputes the picture rectangle on the style's picture side, and the caption is placed
 * in the space beside that rectangle. Unlike buttons, the caption is always centred vertically and
 * is drawn beneath the picture.
 */
#include "ui/checkbox_resource.h"

#include "core/support/system_info.h"
#include "ui/display_scale.h"
#include "ui/widget_drawing.h"
#include "ui/widget_geometry.h"

namespace tavrin {

CCheckboxResource::CCheckboxResource(int32_t id,
                                     const std::wstring& caption,
                                     Gdiplus::Image* checked_picture,
                                     Gdiplus::Image* unchecked_picture,
                                     const WidgetStyles* styles)
    : CImageResource(kWidgetCheckbox,
                     id,
                     styles ? *styles : DefaultCheckboxStyles(OsVersionClass())),
      checked_picture_(checked_picture),
      unchecked_picture_(unchecked_picture),
      caption_(caption) {
  // Computes the rectangle for the initially checked state, because checked_ starts at 1.
  RecomputePictureRects();
}

void CCheckboxResource::SetChecked(bool checked) {
  // Any nonzero input is stored as 1, so ShownPicture sees only 0 or 1; the recomputation runs
  // even when the value is unchanged.
  checked_ = checked ? 1 : 0;
  RecomputePictureRects();
}

void CCheckboxResource::SetCheckedPicture(Gdiplus::Image* picture) {
  // Replacing a picture with the same pointer skips the recomputation, even if that picture is not
  // the one currently shown.
  if (picture == checked_picture_)
    return;
  checked_picture_ = picture;
  RecomputePictureRects();
}

void CCheckboxResource::SetUncheckedPicture(Gdiplus::Image* picture) {
  if (picture == unchecked_picture_)
    return;
  unchecked_picture_ = picture;
  RecomputePictureRects();
}

void CCheckboxResource::RecomputePictureRects() {
  CImageResource::RecomputePictureRects();
  uint32_t w = 0, h = 0;
  PictureSize(ShownPicture(), &w, &h);
  box_picture_rect_ = ContainFitAtSide(rect_, w, h, CurrentStyle().picture_side);
}

WidgetRect CCheckboxResource::CaptionRect() const {
  // With no picture for the current check state, the caption spans the full widget rectangle.
  if (!ShownPicture())
    return rect_;
  return TextRectBesidePicture(rect_, box_picture_rect_.width(), CurrentStyle().picture_side);
}

bool CCheckboxResource::Draw(HDC dc) {
  if (!visible_)
    return true;
  const WidgetStyle style = CurrentStyle();
  const double scale = LayoutScale();
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  DrawImageParts(g, style, scale);
  Gdiplus::StringFormat format;
  // The style's vertical alignment is ignored here; the text is always centred vertically in its
  // rectangle.
  PrepareStringFormat(&format, style.horizontal_alignment, kAlignCenter, TextLayout::kSingleLine);
  DrawWidgetText(g, caption_, CaptionRect(), style, format, scale, TextLayout::kSingleLine);
  // The picture is drawn after the text, so it covers the caption wherever the two overlap.
  DrawPicture(g, ShownPicture(), box_picture_rect_);
  return true;
}

}  // namespace tavrin
