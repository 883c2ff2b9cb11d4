/*
 * Pure functions over widget rectangles and mouse message words, with no shared state.
 */
#include "ui/view_rules.h"

#include "ui/window_messages.h"

namespace tavrin {

int32_t HitTestItems(const std::vector<HitItem>& items, int32_t x, int32_t y) {
  int32_t remembered = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    const HitItem& item = items[i];
    if (item.type == kWidgetLayout || !item.rect.Contains(x, y))
      continue;
    if (item.type != kWidgetBackground && item.type != kWidgetMovie)
      return static_cast<int32_t>(i);
    // Backgrounds and movies are only remembered, so a later one overrides an earlier one and any
    // other widget beats them. For [layout, background, button], all containing the point, the
    // result is 2.
    remembered = static_cast<int32_t>(i);
  }
  return remembered < 0 ? 0 : remembered;
}

int32_t NextButtonState(bool is_target, uint32_t event, int32_t current) {
  if (!is_target)
    return kStateNormal;
  switch (event) {
    case kStateEventHover:
      return kStateHover;
    case kStateEventPressed:
      return kStatePressed;
    case kStateEventReleased:
      return kStateNormal;
    default:
      return current;
  }
}

int32_t PointX(uint32_t packed) {
  // The int16_t cast keeps negative positions negative: a low word of 0xFFFF gives -1.
  return static_cast<int16_t>(packed & 0xFFFF);
}
int32_t PointY(uint32_t packed) {
  return static_cast<int16_t>((packed >> 16) & 0xFFFF);
}

}  // namespace tavrin
