// Size and position rules of the skinned windows: display ratio, scaled window size, centring
// in the work area, and placing a dialog over its owner. Platform-free.
#pragma once

#include <cstdint>

#include "ui/widget_types.h"

namespace tavrin {

// The display's scaling ratio from the screen's metrics: physical desktop width over logical
// width; when that does not exceed 1 (the system does not virtualise), horizontal dots per inch
// over 96. A logical width of 0 counts as no virtualisation.
double DisplayRatioFromMetrics(int32_t desktop_horz_res, int32_t horz_res, int32_t logpixels_x);

struct ScaledWindowSize {
  double width = 0;  // pixels, not yet rounded
  double height = 0;
  double scale = 1.0;  // the layout scale this size implies
};

// The size of a window of design size `design_width` x `design_height` on a display with
// `ratio`. Without a work area (`work_area_known` false) the design size at scale 1. On a work
// area wider than high the height decides (never below the design height), else the width;
// the other side keeps the design proportions.
ScaledWindowSize ComputeScaledWindowSize(bool work_area_known,
                                         const WidgetRect& work_area,
                                         uint32_t design_width,
                                         uint32_t design_height,
                                         double ratio);

struct WindowPlacement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Where a new or resized window goes: x = work right / 2 - round(width / 2), y = work bottom / 2
// - round(height / 2), size (int)(width + 0.5) by (int)(height + 0.5).
WindowPlacement CentreInWorkArea(const WidgetRect& work_area, const ScaledWindowSize& size);

// Top-left of a dialog of `dialog_width` x `dialog_height` centred over `owner` (integer
// halves), then shifted so that it lies inside `work_area` wherever it fits (a dialog larger
// than the work area keeps the work area's left and top edge).
struct DialogOrigin {
  int32_t x = 0;
  int32_t y = 0;
};
DialogOrigin CentreDialogOverOwner(const WidgetRect& owner,
                                   int32_t dialog_width,
                                   int32_t dialog_height,
                                   const WidgetRect& work_area);

}  // namespace tavrin
