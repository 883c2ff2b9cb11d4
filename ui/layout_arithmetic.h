// The weighted row and column arithmetic of CLayoutResource. Platform-free.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/widget_types.h"

namespace tavrin {

enum LayoutOrientation : int32_t { kLayoutColumn = 1, kLayoutRow = 2 };

struct LayoutSpec {
  int32_t orientation = 0;  // kLayoutColumn, kLayoutRow; anything else places no children
  // Design pixels, multiplied by `scale`.
  int32_t margin_left = 0;
  int32_t margin_top = 0;
  int32_t margin_right = 0;
  int32_t margin_bottom = 0;
  int32_t spacing = 0;
  double scale = 1.0;
  size_t child_count = 0;
  std::vector<uint32_t> weights;  // one per child, plain proportions
};

// Places the children of a layout that is given `rect`. Children share the length left after
// margins and spacing in proportion to their weights; edges are rounded with RoundHalfUp.
// Returns false, leaving `children` untouched, when the weights do not match the children, when
// there are no children, when the weights sum to 0, or when the margins, the spacing and one
// pixel per child do not fit. On true, `children` holds one rectangle per child, or none for an
// orientation that places no children.
bool ComputeLayout(const WidgetRect& rect,
                   const LayoutSpec& spec,
                   std::vector<WidgetRect>* children);

}  // namespace tavrin
