/*
 * Draws push buttons that hold one borrowed picture for each of the four states. The picture of
 * the current state is fitted into the widget rectangle on the style's picture side, and the
 * caption takes the space beside it. Whenever the picture changes, the picture rectangle is
 * computed again, so that drawing and caption placement read a fresh rectangle. Without explicit
 * styles, the defaults depend on the OS version class.
 */
#include "ui/button_resource.h"

#include "core/support/system_info.h"
#include "ui/display_scale.h"
#include "ui/widget_drawing.h"
#include "ui/widget_geometry.h"

namespace tavrin {

CButtonResource::CButtonResource(int32_t id,
                                 const std::wstring& caption,
                                 const WidgetStyles* styles)
    : CImageResource(kWidgetButton, id, styles ? *styles : DefaultButtonStyles(OsVersionClass())),
      caption_(caption) {
  // Builds the picture rectangle once at construction, so it holds a value before the first Draw.
  RecomputePictureRects();
}

Gdiplus::Image* CButtonResource::StatePicture(int32_t state) const {
  // States outside normal..disabled yield no picture; the setter ignores them too.
  if (state < kStateNormal || state > kStateDisabled)
    return nullptr;
  return pictures_[static_cast<size_t>(state)];
}

void CButtonResource::SetStatePicture(int32_t state, Gdiplus::Image* picture) {
  if (state < kStateNormal || state > kStateDisabled)
    return;
  // Setting the picture that is already stored skips the rectangle recomputation.
  if (pictures_[static_cast<size_t>(state)] == picture)
    return;
  pictures_[static_cast<size_t>(state)] = picture;
  RecomputePictureRects();
}

void CButtonResource::RecomputePictureRects() {
  CImageResource::RecomputePictureRects();
  // Every state, the disabled one included, fits its own picture into the current rectangle:
  // keeping an older rectangle for a disabled button would draw its picture where the button
  // was before its last layout.
  uint32_t w = 0, h = 0;
  // Only the picture of state_ at the time of the call sizes the rectangle.
  PictureSize(StatePicture(state_), &w, &h);
  button_picture_rect_ = ContainFitAtSide(rect_, w, h, CurrentStyle().picture_side);
}

WidgetRect CButtonResource::CaptionRect() const {
  // With no picture for the current state, the caption uses the whole widget rectangle.
  if (!StatePicture(state_))
    return rect_;
  return TextRectBesidePicture(rect_, button_picture_rect_.width(), CurrentStyle().picture_side);
}

bool CButtonResource::Draw(HDC dc) {
  if (!visible_)
    return true;
  const WidgetStyle style = CurrentStyle();
  const double scale = LayoutScale();
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  // Background and frame come first, then the picture, then the caption, so the text paints over
  // both.
  DrawImageParts(g, style, scale);
  Gdiplus::StringFormat format;
  PrepareStringFormat(&format, style.horizontal_alignment, style.vertical_alignment,
                      TextLayout::kSingleLine);
  DrawPicture(g, StatePicture(state_), button_picture_rect_);
  DrawWidgetText(g, caption_, CaptionRect(), style, format, scale, TextLayout::kSingleLine);
  return true;
}

}  // namespace tavrin
