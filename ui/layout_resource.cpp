/*
 * Collects borrowed children with their weights. On each SetRect it builds a LayoutSpec from the
 * current margins, spacing and display scale, passes it to ComputeLayout and forwards the
 * resulting rectangles to the children.
 */
#include "ui/layout_resource.h"

#include "ui/display_scale.h"

namespace tavrin {

CLayoutResource::CLayoutResource(int32_t id, int32_t orientation)
    : IBaseResource(kWidgetLayout, id), orientation_(orientation) {}

void CLayoutResource::AddChild(IBaseResource* child, uint32_t weight) {
  children_.push_back(child);
  weights_.push_back(weight);
}

void CLayoutResource::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  margin_left_ = left;
  margin_top_ = top;
  margin_right_ = right;
  margin_bottom_ = bottom;
}

bool CLayoutResource::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // rect_ is stored before the layout is tried, so it changes even when SetRect returns false.
  rect_ = WidgetRect{left, top, right, bottom};
  LayoutSpec spec;
  spec.orientation = orientation_;
  spec.margin_left = margin_left_;
  spec.margin_top = margin_top_;
  spec.margin_right = margin_right_;
  spec.margin_bottom = margin_bottom_;
  spec.spacing = spacing_;
  spec.scale = LayoutScale();
  spec.child_count = children_.size();
  spec.weights = weights_;
  std::vector<WidgetRect> placed;
  if (!ComputeLayout(rect_, spec, &placed))
    return false;
  // The loop is bounded by both sizes. A null child keeps its slot and weight but receives no
  // rectangle.
  for (size_t i = 0; i < placed.size() && i < children_.size(); ++i) {
    if (children_[i])
      children_[i]->SetRect(placed[i].left, placed[i].top, placed[i].right, placed[i].bottom);
  }
  // The background gets the given rectangle without margins, after the children have been placed.
  if (background_)
    background_->SetRect(left, top, right, bottom);
  return true;
}

}  // namespace tavrin
