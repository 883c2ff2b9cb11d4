// Pictures (type 0 background, type 1 plain picture) and the base of every styled widget: four
// styles, outsets, aspect ratio, a borrowed skin picture contain-fitted into the rectangle.
#pragma once

#include "ui/base_resource.h"
#include "ui/gdiplus_session.h"

namespace tavrin {

class CImageResource : public IBaseResource {
 public:
  // `type` is kWidgetBackground or kWidgetImage. `picture` is borrowed from the skin store and
  // may be null. Without `styles` the widget keeps the default styles.
  CImageResource(int32_t type,
                 int32_t id,
                 Gdiplus::Image* picture = nullptr,
                 const WidgetStyles* styles = nullptr);

  // Background (fill, outline), picture, border, in the style of the current state.
  bool Draw(HDC dc) override;
  // Outsets and aspect ratio applied to the given rectangle, then the picture rectangle.
  bool SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

  // Stores a different picture and recomputes its rectangle at once.
  void SetPicture(Gdiplus::Image* picture);
  Gdiplus::Image* picture() const { return picture_; }
  // Width over height; 0 = free. Applied at the next SetRect.
  void SetAspectRatio(double aspect) { aspect_ = aspect; }
  // Design pixels by which SetRect grows the rectangle on each side (negative shrinks).
  void SetOutsets(int32_t x, int32_t y) {
    outset_x_ = x;
    outset_y_ = y;
  }
  WidgetStyles& styles() { return styles_; }
  const WidgetStyles& styles() const { return styles_; }
  // The style of the current state; a state outside 0..3 gets a fresh default style.
  WidgetStyle CurrentStyle() const;
  const WidgetRect& picture_rect() const { return picture_rect_; }

 protected:
  CImageResource(int32_t type, int32_t id, const WidgetStyles& styles);

  // Steps shared by every styled widget's Draw: background, plain picture, border.
  void DrawImageParts(Gdiplus::Graphics& g, const WidgetStyle& style, double scale);
  // Recomputes the derived picture rectangles from rect_.
  virtual void RecomputePictureRects();

  WidgetStyles styles_;
  int32_t outset_x_ = 0;
  int32_t outset_y_ = 0;
  double aspect_ = 0;
  Gdiplus::Image* picture_ = nullptr;
  WidgetRect picture_rect_;
};

// The size of a picture in pixels; 0 by 0 for null or a picture that did not decode.
void PictureSize(Gdiplus::Image* picture, uint32_t* width, uint32_t* height);

}  // namespace tavrin
