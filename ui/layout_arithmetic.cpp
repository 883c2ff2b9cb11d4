/*
 * Splits a layout's length among its children by weight, after margins and spacing have been
 * scaled to pixels. Each edge is rounded on its own from the running position, so rounding errors
 * do not add up along the row or column.
 */
#include "ui/layout_arithmetic.h"

#include "ui/widget_geometry.h"

namespace tavrin {

bool ComputeLayout(const WidgetRect& rect,
                   const LayoutSpec& spec,
                   std::vector<WidgetRect>* children) {
  const size_t n = spec.child_count;
  if (spec.weights.size() != n || n == 0)
    return false;
  double sum = 0;
  for (uint32_t w : spec.weights)
    sum += w;
  if (sum == 0)
    return false;

  const double s = spec.scale;
  const double L = spec.margin_left * s;
  const double T = spec.margin_top * s;
  const double R = spec.margin_right * s;
  const double B = spec.margin_bottom * s;
  const double S = spec.spacing * s;
  const double W = static_cast<double>(rect.right) - rect.left;
  const double H = static_cast<double>(rect.bottom) - rect.top;
  const double count = static_cast<double>(n);
  // Worked example, a column at scale 1 with height 100, top and bottom margins 10, spacing 5 and
  // weights 1, 1, 2. Gaps are 10 and unit is (100 - 20 - 10) / 4 = 17.5. After rounding half up
  // the children span 10..28, 33..50 and 55..90.
  const double gaps = (count - 1) * S;

  std::vector<WidgetRect> placed;
  if (spec.orientation == kLayoutColumn) {
    // Adding count reserves one pixel per child along the length. Across the length only the two
    // margins have to fit.
    if (T + B + count + gaps > H || L + R > W)
      return false;
    const double unit = (H - T - B - gaps) / sum;
    double y = rect.top + T;
    for (uint32_t weight : spec.weights) {
      const double h = weight * unit;
      placed.push_back(WidgetRect{RoundHalfUp(rect.left + L), RoundHalfUp(y),
                                  RoundHalfUp(rect.right - R), RoundHalfUp(y + h)});
      y += h + S;
    }
  } else if (spec.orientation == kLayoutRow) {
    if (L + R + count + gaps > W || T + B > H)
      return false;
    const double unit = (W - L - R - gaps) / sum;
    double x = rect.left + L;
    for (uint32_t weight : spec.weights) {
      const double w = weight * unit;
      placed.push_back(WidgetRect{RoundHalfUp(x), RoundHalfUp(rect.top + T), RoundHalfUp(x + w),
                                  RoundHalfUp(rect.bottom - B)});
      x += w + S;
    }
  }
  // The result is swapped in only at the end, so every false return leaves the caller's vector as
  // it was. An unknown orientation swaps in an empty list.
  children->swap(placed);
  return true;
}

}  // namespace tavrin
