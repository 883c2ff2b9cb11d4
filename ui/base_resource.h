// The base of every widget: type code, identifier chosen by the page, rectangle, visibility and
// state. Widgets live in their view's list (which owns them) and are drawn and laid out on the
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/widget_types.h"

namespace tavrin {

class IBaseResource {
 public:
  virtual ~IBaseResource() = default;
  // Draws into `dc`; returns true. An invisible widget draws nothing.
  virtual bool Draw(HDC dc) = 0;
  // Takes the rectangle given by the page or a layout (window pixels) and derives its own.
  virtual bool SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;

  IBaseResource(const IBaseResource&) = delete;
  IBaseResource& operator=(const IBaseResource&) = delete;

  int32_t type() const { return type_; }
  int32_t id() const { return id_; }
  const WidgetRect& rect() const { return rect_; }
  bool visible() const { return visible_; }
  // Invisible widgets still take part in layout and hit testing.
  void SetVisible(bool visible) { visible_ = visible; }
  int32_t state() const { return state_; }
  void SetState(int32_t state) { state_ = state; }

 protected:
  IBaseResource(int32_t type, int32_t id) : type_(type), id_(id) {}

  int32_t type_;
  int32_t id_;
  WidgetRect rect_;
  bool visible_ = true;
  int32_t state_ = kStateNormal;
};

}  // namespace tavrin
