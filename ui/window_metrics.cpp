/*
 * Turns screen metrics into window sizes and positions. DisplayRatioFromMetrics yields the ratio
 * that ComputeScaledWindowSize scales the design size by, and CentreInWorkArea rounds and places
 * that size. CentreDialogOverOwner positions dialogs on its own. All functions are pure
 * arithmetic.
 */
#include "ui/window_metrics.h"

#include <algorithm>

#include "ui/widget_geometry.h"

namespace tavrin {
namespace {

constexpr double kRatioEpsilon = 1e-8;
constexpr double kBaseDotsPerInch = 96.0;

}  // namespace

double DisplayRatioFromMetrics(int32_t desktop_horz_res, int32_t horz_res, int32_t logpixels_x) {
  double ratio = 0;
  // A logical width of 0 leaves the ratio at 0, which then takes the dots-per-inch branch.
  if (horz_res > 0)
    ratio = static_cast<double>(desktop_horz_res) / horz_res;
  // A ratio at or below 1 falls back to DPI. Example: 2880 over 1920 keeps 1.5, while equal widths
  // at 144 DPI give 144 / 96 = 1.5.
  if (ratio - 1 < kRatioEpsilon)
    ratio = logpixels_x / kBaseDotsPerInch;
  return ratio;
}

ScaledWindowSize ComputeScaledWindowSize(bool work_area_known,
                                         const WidgetRect& work_area,
                                         uint32_t design_width,
                                         uint32_t design_height,
                                         double ratio) {
  ScaledWindowSize out;
  const double W = design_width;
  const double H = design_height;
  // A zero design side would otherwise divide by zero below.
  if (!work_area_known || design_width == 0 || design_height == 0) {
    out.width = W;
    out.height = H;
    out.scale = 1.0;
    return out;
  }
  if (work_area.width() > work_area.height()) {
    // max keeps the scale at least 1. Example: design 600x400 at ratio 1.5 on a landscape work
    // area gives height 600, width 900 and scale 1.5.
    out.height = std::max(H * ratio, H);
    out.width = out.height * W / H;
    out.scale = out.height / H;
  } else {
    out.width = std::max(W * ratio, W);
    out.height = out.width * H / W;
    out.scale = out.width / W;
  }
  return out;
}

WindowPlacement CentreInWorkArea(const WidgetRect& work_area, const ScaledWindowSize& size) {
  WindowPlacement p;
  // Centres on half the right and bottom coordinates only. Example: right 1920 and width 900 give
  // x = 960 - 450 = 510.
  p.x = work_area.right / 2 - RoundHalfUp(size.width / 2);
  p.y = work_area.bottom / 2 - RoundHalfUp(size.height / 2);
  p.width = static_cast<int32_t>(size.width + 0.5);
  p.height = static_cast<int32_t>(size.height + 0.5);
  return p;
}

DialogOrigin CentreDialogOverOwner(const WidgetRect& owner,
                                   int32_t dialog_width,
                                   int32_t dialog_height,
                                   const WidgetRect& work_area) {
  DialogOrigin o;
  // Integer halving truncates toward zero. Example: owner width 500 and dialog width 301 give an
  // offset of 199 / 2 = 99.
  o.x = owner.left + (owner.width() - dialog_width) / 2;
  o.y = owner.top + (owner.height() - dialog_height) / 2;
  // Keep it inside the work area: first against the right and bottom edges, then the left and
  // top edges win for a dialog that is larger than the work area.
  if (o.x + dialog_width > work_area.right)
    o.x = work_area.right - dialog_width;
  if (o.y + dialog_height > work_area.bottom)
    o.y = work_area.bottom - dialog_height;
  // These left and top checks come last, so they override the right and bottom shifts when the
  // dialog is too large.
  if (o.x < work_area.left)
    o.x = work_area.left;
  if (o.y < work_area.top)
    o.y = work_area.top;
  return o;
}

}  // namespace tavrin
