// Empty space inside a layout (type 10): draws nothing, keeps the rectangle it is given.
#pragma once

#include "ui/base_resource.h"

namespace tavrin {

class CSpacerResource : public IBaseResource {
 public:
  explicit CSpacerResource(int32_t id) : IBaseResource(kWidgetSpacer, id) {}
  bool Draw(HDC) override { return true; }
  bool SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    rect_ = WidgetRect{left, top, right, bottom};
    return true;
  }
};

}  // namespace tavrin
