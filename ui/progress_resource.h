// Horizontal progress bars (type 7): the style's fill is the track, its text colour the bar.
#pragma once

#include "ui/image_resource.h"

namespace tavrin {

class CProgressResource : public CImageResource {
 public:
  explicit CProgressResource(int32_t id, const WidgetStyles* styles = nullptr);

  bool Draw(HDC dc) override;
  bool SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

  // 0..100 (larger values count as 100); recomputes the bar from the widget's rectangle at once.
  // The caller invalidates the window.
  void SetPercentage(uint32_t percentage);
  uint32_t percentage() const { return percentage_; }
  const WidgetRect& bar_rect() const { return bar_rect_; }

 private:
  WidgetRect bar_rect_;
  uint32_t percentage_ = 0;
};

}  // namespace tavrin
