// A view: one page or dialog body. It owns an ordered list of widgets (list order is paint
// order and hit-test order), paints them into its window, turns mouse input (and Enter and
// Escape) into hover, press and click states and reports decisions by posting window messages.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/base_resource.h"

namespace tavrin {

class IResourceMgr;

// Shows `window` normally, puts it into (or out of) the topmost band without moving or sizing
// it, makes it the foreground window and gives it the keyboard focus.
void BringWindowToFront(HWND window, bool topmost);

class IBaseView {
 public:
  enum class Kind {
    kPage,    // paints buffered into an ordinary window; dragging moves the window
    kDialog,  // paints into a per-pixel-alpha layered window; never dragged
  };

  // `window` receives the view's paint and messages (for a page: the main window);
  // `resources` is borrowed.
  IBaseView(HWND window, IResourceMgr* resources, Kind kind = Kind::kPage);
  // Deletes every widget of the list.
  virtual ~IBaseView();
  // Every message meant for the view; no default body (pages usually end in
  // HandleStandardMessage).
  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) = 0;
  // WM_PAINT of a dialog: every widget drawn into a transparent 32-bit surface that then becomes
  // the layered window's picture. Returns 0.
  virtual LRESULT PaintLayered();
  // WM_PAINT of a page: every widget drawn into an off-screen bitmap copied to the window in one
  // operation; then the default procedure finishes `message` (validating the window).
  virtual LRESULT PaintBuffered(UINT message, WPARAM wparam, LPARAM lparam);
  // BringWindowToFront; returns 0.
  virtual LRESULT BringToFront(HWND window, bool topmost);

  IBaseView(const IBaseView&) = delete;
  IBaseView& operator=(const IBaseView&) = delete;

  // Index of the widget under a client point packed as in a mouse message (see view_rules.h);
  // 0 when nothing is hit.
  int32_t HitTest(LPARAM point) const;
  // The first widget in list order with this identifier, or null.
  IBaseResource* FindWidget(int32_t identifier) const;

  // Appends a widget to the list, which owns it; returns it for the page to keep a pointer.
  template <typename T>
  T* AddWidget(std::unique_ptr<T> widget) {
    T* raw = widget.get();
    widgets_.push_back(std::move(widget));
    return raw;
  }
  IBaseResource* widget(int32_t index) const;
  size_t widget_count() const { return widgets_.size(); }
  HWND window() const { return window_; }
  IResourceMgr* resources() const { return resources_; }
  int32_t hover_index() const { return hover_index_; }
  Kind kind() const { return kind_; }

  // Draws every widget into `dc` in list order, then the focus frame.
  void DrawWidgets(HDC dc);
  // The widget the keyboard focus is on (an index), or -1 before the first Tab.
  int32_t focus_index() const { return focus_index_; }

 protected:
  // The standard input handling of pages and dialogs: paint, hover, press, drag, release,
  // click, Enter and Escape, bring to front, and the default procedure for everything else.
  LRESULT HandleStandardMessage(UINT message, WPARAM wparam, LPARAM lparam);

  // Hooks of the standard handling.
  // Types that clear the hover when the mouse moves onto them: 0, 1, 5 and 10.
  virtual bool IsPassiveType(int32_t type) const;
  // Whether a release over widget `index` posts WM_WIDGET_CLICK: buttons that are not disabled.
  virtual bool IsClickable(int32_t index) const;
  // Applies the state update for `event` (kStateEvent*) aimed at widget `target` (-1: none);
  // true when some state changed. The default is the generic button rule over the widgets whose
  // identifier lies in the interactive range.
  virtual bool UpdateStates(int32_t target, uint32_t event);
  // The page's click handler for widget `index`; the default does nothing.
  virtual void OnWidgetClick(int32_t index, LPARAM point);

  // The keyboard. Tab and Shift+Tab move the focus over the buttons and check boxes that take
  // clicks now and the edit boxes, in list order, and from then on a dotted frame marks the
  // focused button or check box (an edit box shows its caret, its text selected); Space presses
  // the focused button or check box, Enter that or else the view's Enter button, Escape the
  // view's Escape button (identifiers; 0: the key presses nothing). Before a key acts, the
  // keyboard focus comes back to the view's window, so that an edit box hands its text over
  // first. A key goes the way of a click on its widget (WM_WIDGET_CLICK at the widget's centre),
  // so it reports and decides exactly what that click does; a widget that takes no click now (a
  // disabled button) ignores it, and a key held down presses once.
  void SetKeyButtons(int32_t enter_id, int32_t escape_id) {
    enter_id_ = enter_id;
    escape_id_ = escape_id;
  }

  // Identifiers first..last (inclusive) take part in the generic button rule.
  void SetInteractiveRange(int32_t first, int32_t last) {
    interactive_first_ = first;
    interactive_last_ = last;
  }
  // The generic rule over the interactive range.
  bool UpdateButtonStates(int32_t target, uint32_t event);
  void InvalidateAll();

  HWND window_;
  IResourceMgr* resources_;
  std::vector<std::unique_ptr<IBaseResource>> widgets_;
  int32_t hover_index_ = -1;

 private:
  LRESULT OnMouseMove(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnButtonDown(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnButtonUp(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnWidgetClickMessage(WPARAM wparam, LPARAM lparam);
  LRESULT OnKeyDown(UINT message, WPARAM wparam, LPARAM lparam);
  // Visible buttons and check boxes that take a click now.
  bool IsPressable(int32_t index) const;
  // Those and the visible edit boxes.
  bool IsFocusable(int32_t index) const;
  // The edit box whose control has the keyboard focus (an index), or -1.
  int32_t FocusedEditIndex() const;
  void MoveFocus(bool backwards);
  void PostClick(int32_t index);
  void DrawFocusFrame(HDC dc) const;

  Kind kind_;
  int32_t interactive_first_ = 1;  // empty range until the page sets one
  int32_t interactive_last_ = 0;
  int32_t enter_id_ = 0;
  int32_t escape_id_ = 0;
  int32_t focus_index_ = -1;
};

}  // namespace tavrin
