// The input rules of a view that need no platform: which widget is under the mouse, how the
// generic button states move, and the packed mouse coordinates. Platform-free.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/widget_types.h"

namespace tavrin {

struct HitItem {
  int32_t type = 0;
  WidgetRect rect;
};

// Index of the widget under (x, y), walking `items` in list order: layouts are skipped; the
// first widget that contains the point and is neither a background nor a movie wins at once;
// otherwise the last background or movie that contains it; 0 when nothing contains it (for a
// page that is its root layout). Visibility plays no part.
int32_t HitTestItems(const std::vector<HitItem>& items, int32_t x, int32_t y);

// The generic button state update for one widget of the page's interactive range: the target of
// a hover becomes 1, of a press 2, of a release 0; every other widget becomes 0. Returns the new
// state (equal to `current` when nothing changes). Events are kStateEvent* of window_messages.h.
int32_t NextButtonState(bool is_target, uint32_t event, int32_t current);

// The signed 16-bit x (low word) and y (high word) of a mouse message's position.
int32_t PointX(uint32_t packed);
int32_t PointY(uint32_t packed);

}  // namespace tavrin
