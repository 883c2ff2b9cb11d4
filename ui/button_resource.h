// Push buttons and links (type 2): a caption and one borrowed picture per state, drawn beside
// the caption on the style's picture side.
#pragma once

#include <array>
#include <string>

#include "ui/image_resource.h"

namespace tavrin {

class CButtonResource : public CImageResource {
 public:
  // Without `styles`: white text, fills 0xFF4197FF / 0xFF62A6FB / 0xFF1873DE / 0xFFD8D8D8 for
  // normal / hover / pressed / disabled, no border, corner radius 2, centred text.
  CButtonResource(int32_t id, const std::wstring& caption, const WidgetStyles* styles = nullptr);

  bool Draw(HDC dc) override;

  // `state` 0..3 (normal, hover, pressed, disabled); the picture is borrowed and may be null.
  void SetStatePicture(int32_t state, Gdiplus::Image* picture);
  Gdiplus::Image* StatePicture(int32_t state) const;
  void SetCaption(const std::wstring& caption) { caption_ = caption; }
  const std::wstring& caption() const { return caption_; }
  // Where the current state's picture is drawn.
  const WidgetRect& button_picture_rect() const { return button_picture_rect_; }
  // Where the caption is drawn in the current state.
  WidgetRect CaptionRect() const;

 protected:
  void RecomputePictureRects() override;

 private:
  std::array<Gdiplus::Image*, 4> pictures_{};
  WidgetRect button_picture_rect_;
  std::wstring caption_;
};

}  // namespace tavrin
