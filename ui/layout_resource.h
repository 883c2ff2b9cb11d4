// Weighted rows and columns (type 9). A layout only places its children and its background;
// the view's list owns and draws them.
#pragma once

#include <vector>

#include "ui/base_resource.h"
#include "ui/layout_arithmetic.h"

namespace tavrin {

class CLayoutResource : public IBaseResource {
 public:
  // `orientation`: kLayoutColumn (top to bottom) or kLayoutRow (left to right); any other
  // value places no children.
  CLayoutResource(int32_t id, int32_t orientation);

  bool Draw(HDC) override { return true; }
  // Places the children by weight and gives the background the whole rectangle. Returns false,
  // placing nothing (not even the background), when the weights do not match the children,
  // there are none, the weights sum to 0 or the margins and spacing leave too little room.
  bool SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

  // Child and weight are appended together; the child is borrowed.
  void AddChild(IBaseResource* child, uint32_t weight);
  // Borrowed; may be null.
  void SetBackground(IBaseResource* background) { background_ = background; }
  // Design pixels.
  void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void SetSpacing(int32_t spacing) { spacing_ = spacing; }

  int32_t orientation() const { return orientation_; }
  const std::vector<IBaseResource*>& children() const { return children_; }

  // Tests: the weights list can be made to differ from the children (as a page's mistake would).
  std::vector<uint32_t>& weights_for_testing() { return weights_; }

 private:
  int32_t orientation_;
  int32_t margin_left_ = 0;
  int32_t margin_top_ = 0;
  int32_t margin_right_ = 0;
  int32_t margin_bottom_ = 0;
  int32_t spacing_ = 0;
  IBaseResource* background_ = nullptr;
  std::vector<IBaseResource*> children_;
  std::vector<uint32_t> weights_;
};

}  // namespace tavrin
