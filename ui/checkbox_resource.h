// Check boxes (type 3): a caption and a borrowed checked and unchecked picture. A new check box
// is checked.
#pragma once

#include <string>

#include "ui/image_resource.h"

namespace tavrin {

class CCheckboxResource : public CImageResource {
 public:
  // Without `styles`: text 0xFF4D4D4D / 0xFF4197FF / 0xFF1873DE for normal / hover / pressed,
  // transparent fill and border colour.
  CCheckboxResource(int32_t id,
                    const std::wstring& caption,
                    Gdiplus::Image* checked_picture,
                    Gdiplus::Image* unchecked_picture,
                    const WidgetStyles* styles = nullptr);

  bool Draw(HDC dc) override;

  bool checked() const { return checked_ != 0; }
  // Also recomputes the picture rectangle from the picture of the new state.
  void SetChecked(bool checked);
  void SetCheckedPicture(Gdiplus::Image* picture);
  void SetUncheckedPicture(Gdiplus::Image* picture);
  void SetCaption(const std::wstring& caption) { caption_ = caption; }
  const std::wstring& caption() const { return caption_; }
  const WidgetRect& box_picture_rect() const { return box_picture_rect_; }
  WidgetRect CaptionRect() const;

 protected:
  void RecomputePictureRects() override;

 private:
  Gdiplus::Image* ShownPicture() const { return checked_ ? checked_picture_ : unchecked_picture_; }

  Gdiplus::Image* checked_picture_ = nullptr;
  Gdiplus::Image* unchecked_picture_ = nullptr;
  WidgetRect box_picture_rect_;
  int32_t checked_ = 1;
  std::wstring caption_;
};

}  // namespace tavrin
