/*
 * Implements the picture widget that the other styled widgets build on. The public constructor
 * fills in default styles, stores the borrowed picture and derives its rectangle. Every later
 * change of rectangle or picture goes through RecomputePictureRects, so picture_rect_ follows
 * rect_. Draw paints fill, picture and border in the style that state_ selects.
 */
#include "ui/image_resource.h"

#include "core/support/system_info.h"
#include "ui/display_scale.h"
#include "ui/widget_drawing.h"
#include "ui/widget_geometry.h"

namespace tavrin {
namespace {

// A widget's rectangle before its first layout.
constexpr WidgetRect kInitialImageRect{0, 0, 50, 20};

}  // namespace

// Both outputs are zeroed first, so a null picture reports 0 by 0 rather than leaving the caller's
// values.
void PictureSize(Gdiplus::Image* picture, uint32_t* width, uint32_t* height) {
  *width = 0;
  *height = 0;
  // Not GetLastStatus: it reports the picture's last call of any kind (a missing property, say),
  // not whether it decoded. A picture that did not decode has no size.
  if (!picture)
    return;
  *width = picture->GetWidth();
  *height = picture->GetHeight();
}

CImageResource::CImageResource(int32_t type,
                               int32_t id,
                               Gdiplus::Image* picture,
                               const WidgetStyles* styles)
    : CImageResource(type, id, styles ? *styles : DefaultImageStyles(OsVersionClass())) {
  // The protected constructor leaves the picture null. It is stored here, and its rectangle is
  // derived from the initial 50 by 20 rectangle.
  picture_ = picture;
  RecomputePictureRects();
}

CImageResource::CImageResource(int32_t type, int32_t id, const WidgetStyles& styles)
    : IBaseResource(type, id), styles_(styles) {
  rect_ = kInitialImageRect;
}

WidgetStyle CImageResource::CurrentStyle() const {
  // state_ indexes styles_ directly, so only the four states from normal to disabled are looked
  // up.
  if (state_ < kStateNormal || state_ > kStateDisabled)
    return MakeDefaultStyle(OsVersionClass());
  return styles_[static_cast<size_t>(state_)];
}

bool CImageResource::Draw(HDC dc) {
  if (!visible_)
    return true;
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  DrawImageParts(g, CurrentStyle(), LayoutScale());
  return true;
}

void CImageResource::DrawImageParts(Gdiplus::Graphics& g, const WidgetStyle& style, double scale) {
  FillWidgetBackground(g, rect_, style, scale);
  DrawPicture(g, picture_, picture_rect_);
  // The border comes last so that it lies over the picture and the fill.
  DrawWidgetBorder(g, rect_, style, scale);
}

bool CImageResource::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  rect_ = ApplyOutsetsAndAspect(WidgetRect{left, top, right, bottom}, outset_x_, outset_y_, aspect_,
                                LayoutScale());
  RecomputePictureRects();
  return true;
}

void CImageResource::SetPicture(Gdiplus::Image* picture) {
  if (picture == picture_)
    return;
  picture_ = picture;
  RecomputePictureRects();
}

void CImageResource::RecomputePictureRects() {
  uint32_t w = 0, h = 0;
  PictureSize(picture_, &w, &h);
  picture_rect_ = ContainFitCentred(rect_, w, h);
}

}  // namespace tavrin
