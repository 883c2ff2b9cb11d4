/*
 * Shared behaviour of every view: it keeps the widget list, paints it and turns window messages
 * into widget state changes and clicks. Dialogs paint through a per-pixel-alpha layered window;
 * pages paint double-buffered into their client area. Mouse moves and presses go through HitTest
 * and UpdateStates to change button states. A button release, or Enter or Space on the focused
 * widget, posts WM_WIDGET_CLICK, which runs OnWidgetClick before the released state is applied.
 * focus_index_ is shared by keyboard handling, which moves it, and DrawFocusFrame, which shows it.
 */
#include "ui/base_view.h"

#include "ui/edit_resource.h"
#include "ui/view_rules.h"
#include "ui/widget_drawing.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

// 32 bits per pixel gives each pixel an alpha byte, which UpdateLayeredWindow needs for ULW_ALPHA.
constexpr DWORD kBitsPerPixel = 32;
constexpr BYTE kOpaque = 255;
// The focus frame: a dotted line this far outside the focused widget, opaque dark grey (seen on
// the white pages and on the layered boxes alike).
constexpr int kFocusFrameGap = 2;
constexpr BYTE kFocusFrameGrey = 0x40;

// Selects an object into a device context for one scope and puts the previous one back.
class ScopedSelect {
 public:
  // previous_ is what SelectObject returned; it is null when the selection failed, and then the
  // destructor restores nothing.
  ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
  ~ScopedSelect() {
    if (previous_)
      ::SelectObject(dc_, previous_);
  }
  ScopedSelect(const ScopedSelect&) = delete;
  ScopedSelect& operator=(const ScopedSelect&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace

// Shows the window, changes only its z-order (SWP_NOMOVE | SWP_NOSIZE keep position and size),
// then asks for foreground and keyboard focus.
void BringWindowToFront(HWND window, bool topmost) {
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
  ::SetForegroundWindow(window);
  ::SetFocus(window);
}

IBaseView::IBaseView(HWND window, IResourceMgr* resources, Kind kind)
    : window_(window), resources_(resources), kind_(kind) {}

IBaseView::~IBaseView() {
  widgets_.clear();
}

// Any index outside the list, such as -1, gives null, so callers can pass hit-test or hover
// indexes without checking them first.
IBaseResource* IBaseView::widget(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= widgets_.size())
    return nullptr;
  return widgets_[static_cast<size_t>(index)].get();
}

// The focus frame comes last so that it lies over every widget.
void IBaseView::DrawWidgets(HDC dc) {
  for (const auto& w : widgets_)
    w->Draw(dc);
  DrawFocusFrame(dc);
}

// Only a pressable widget gets a frame. Example: a rect of 10,10,110,40 gives a rectangle at 8,8
// of width 103 and height 33, which GDI+ strokes over pixels 8..111 and 8..41, two pixels clear of
// the widget on each side.
void IBaseView::DrawFocusFrame(HDC dc) const {
  if (!IsPressable(focus_index_))
    return;
  const WidgetRect& r = widgets_[static_cast<size_t>(focus_index_)]->rect();
  Gdiplus::Graphics g(dc);
  Gdiplus::Pen pen(Gdiplus::Color(kOpaque, kFocusFrameGrey, kFocusFrameGrey, kFocusFrameGrey), 1);
  pen.SetDashStyle(Gdiplus::DashStyleDot);
  g.DrawRectangle(&pen, r.left - kFocusFrameGap, r.top - kFocusFrameGap,
                  r.right - r.left + 2 * kFocusFrameGap - 1, r.bottom - r.top + 2 * kFocusFrameGap - 1);
}

// BeginPaint and EndPaint still validate the update region, but the picture reaches the screen
// only through UpdateLayeredWindow. That call needs WS_EX_LAYERED, so the style is added when it
// is missing.
LRESULT IBaseView::PaintLayered() {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(window_, &paint);
  const LONG_PTR ex_style = ::GetWindowLongPtrW(window_, GWL_EXSTYLE);
  if (!(ex_style & WS_EX_LAYERED))
    ::SetWindowLongPtrW(window_, GWL_EXSTYLE, ex_style | WS_EX_LAYERED);
  RECT screen{};
  ::GetWindowRect(window_, &screen);
  const int width = screen.right - screen.left;
  const int height = screen.bottom - screen.top;
  // An empty or inverted window rectangle skips drawing; EndPaint still runs.
  HDC memory = width > 0 && height > 0 ? ::CreateCompatibleDC(dc) : nullptr;
  if (memory) {
    ::SetBkMode(memory, TRANSPARENT);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);  // 40
    info.bmiHeader.biWidth = width;
    // A positive height makes the rows bottom-up; widgets draw through the device context, so the
    // row order does not affect them.
    info.bmiHeader.biHeight = height;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = kBitsPerPixel;
    info.bmiHeader.biCompression = BI_RGB;
    // Example: 400 x 300 pixels at 4 bytes each gives 480000.
    info.bmiHeader.biSizeImage = static_cast<DWORD>(width) * 4 * static_cast<DWORD>(height);
    void* bits = nullptr;  // zeroed by the system: fully transparent
    HBITMAP surface = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (surface) {
      {
        // The inner scope deselects the surface before DeleteObject, because a bitmap still
        // selected into a DC should not be deleted.
        ScopedSelect select(memory, surface);
        DrawWidgets(memory);
        POINT destination{screen.left, screen.top};
        SIZE size{width, height};
        POINT source{0, 0};
        // Constant alpha 255 with AC_SRC_ALPHA makes each pixel's own alpha decide its opacity, so
        // untouched pixels stay see-through.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, kOpaque, AC_SRC_ALPHA};
        ::UpdateLayeredWindow(window_, nullptr, &destination, &size, memory, &source, 0, &blend,
                              ULW_ALPHA);
      }
      ::DeleteObject(surface);
    }
    ::DeleteDC(memory);
  }
  ::EndPaint(window_, &paint);
  return 0;
}

// Draws the whole client area off screen and copies it with one BitBlt, so the window never shows
// a half-drawn frame. Drawing uses GetDC rather than BeginPaint, so the message then goes to
// DefWindowProc, which validates the region; without that, WM_PAINT would keep coming.
LRESULT IBaseView::PaintBuffered(UINT message, WPARAM wparam, LPARAM lparam) {
  HDC dc = ::GetDC(window_);
  if (dc) {
    RECT client{};
    ::GetClientRect(window_, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    HDC memory = ::CreateCompatibleDC(dc);
    // The bitmap is made compatible with the window DC, because a fresh memory DC only holds a
    // one-pixel monochrome bitmap.
    HBITMAP surface = memory ? ::CreateCompatibleBitmap(dc, width, height) : nullptr;
    if (surface) {
      {
        ScopedSelect select(memory, surface);
        DrawWidgets(memory);
        ::BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
      }
      ::DeleteObject(surface);
    }
    if (memory)
      ::DeleteDC(memory);
    ::ReleaseDC(window_, dc);
  }
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT IBaseView::BringToFront(HWND window, bool topmost) {
  BringWindowToFront(window, topmost);
  return 0;
}

// `point` is the packed client coordinates of a mouse message. The result indexes widgets_ and is
// read through widget().
int32_t IBaseView::HitTest(LPARAM point) const {
  std::vector<HitItem> items;
  items.reserve(widgets_.size());
  for (const auto& w : widgets_)
    items.push_back(HitItem{w->type(), w->rect()});
  const auto packed = static_cast<uint32_t>(point);
  return HitTestItems(items, PointX(packed), PointY(packed));
}

// Returns the first widget with that identifier.
IBaseResource* IBaseView::FindWidget(int32_t identifier) const {
  for (const auto& w : widgets_) {
    if (w->id() == identifier)
      return w.get();
  }
  return nullptr;
}

bool IBaseView::IsPassiveType(int32_t type) const {
  return type == kWidgetBackground || type == kWidgetImage || type == kWidgetText ||
         type == kWidgetSpacer;
}

// Only an enabled button is clickable.
bool IBaseView::IsClickable(int32_t index) const {
  const IBaseResource* w = widget(index);
  return w && w->type() == kWidgetButton && w->state() != kStateDisabled;
}

bool IBaseView::UpdateStates(int32_t target, uint32_t event) {
  return UpdateButtonStates(target, event);
}

void IBaseView::OnWidgetClick(int32_t, LPARAM) {}

// Only widgets whose id lies in interactive_first_..interactive_last_ (inclusive) are touched,
// while `target` is compared with the list index. Returns whether any state changed, so callers
// repaint only then.
bool IBaseView::UpdateButtonStates(int32_t target, uint32_t event) {
  bool changed = false;
  for (size_t i = 0; i < widgets_.size(); ++i) {
    IBaseResource& w = *widgets_[i];
    if (w.id() < interactive_first_ || w.id() > interactive_last_)
      continue;
    const int32_t next = NextButtonState(static_cast<int32_t>(i) == target, event, w.state());
    if (next != w.state()) {
      w.SetState(next);
      changed = true;
    }
  }
  return changed;
}

void IBaseView::InvalidateAll() {
  ::InvalidateRect(window_, nullptr, FALSE);
}

// Dialogs paint layered and everything else paints buffered. WM_SHOW_FRONT always makes the window
// topmost.
LRESULT IBaseView::HandleStandardMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      return kind_ == Kind::kDialog ? PaintLayered() : PaintBuffered(message, wparam, lparam);
    case WM_MOUSEMOVE:
      return OnMouseMove(message, wparam, lparam);
    case WM_LBUTTONDOWN:
      return OnButtonDown(message, wparam, lparam);
    case WM_LBUTTONUP:
      return OnButtonUp(message, wparam, lparam);
    case WM_WIDGET_CLICK:
      return OnWidgetClickMessage(wparam, lparam);
    case WM_KEYDOWN:
      return OnKeyDown(message, wparam, lparam);
    case WM_SHOW_FRONT:
      BringWindowToFront(window_, true);
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}

// Acts only when the widget under the pointer changes. Entering a button sends it the hover event.
// Entering a passive widget after hovering something clears hovers with target -1. Other widgets,
// or none, leave states alone, but the new index is still remembered.
LRESULT IBaseView::OnMouseMove(UINT message, WPARAM wparam, LPARAM lparam) {
  const LRESULT result = ::DefWindowProcW(window_, message, wparam, lparam);
  const int32_t index = HitTest(lparam);
  if (index == hover_index_)
    return result;
  const IBaseResource* w = widget(index);
  bool changed = false;
  if (w && w->type() == kWidgetButton)
    changed = UpdateStates(index, kStateEventHover);
  else if (w && IsPassiveType(w->type()) && hover_index_ != -1)
    changed = UpdateStates(-1, kStateEventHover);
  if (changed)
    InvalidateAll();
  hover_index_ = index;
  return result;
}

// Pages lose topmost on any click. An enabled button takes the pressed state. Any other point
// releases capture, and on a page WM_NCLBUTTONDOWN with HTCAPTION starts the system's window drag.
LRESULT IBaseView::OnButtonDown(UINT message, WPARAM wparam, LPARAM lparam) {
  const LRESULT result = ::DefWindowProcW(window_, message, wparam, lparam);
  if (kind_ == Kind::kPage)
    ::SetWindowPos(window_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  const int32_t index = HitTest(lparam);
  const IBaseResource* w = widget(index);
  if (w && w->type() == kWidgetButton && w->state() != kStateDisabled) {
    if (UpdateStates(index, kStateEventPressed))
      InvalidateAll();
    return result;
  }
  if (w && w->type() == kWidgetCheckbox)
    return result;
  ::ReleaseCapture();
  // Borderless pages are dragged by any point that is not a button or check box.
  if (kind_ == Kind::kPage)
    ::SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  return result;
}

// The click is posted, so its handler runs after this message returns, with the release point in
// lparam. Only the release position is checked, not where the press happened.
LRESULT IBaseView::OnButtonUp(UINT message, WPARAM wparam, LPARAM lparam) {
  const LRESULT result = ::DefWindowProcW(window_, message, wparam, lparam);
  const int32_t index = HitTest(lparam);
  if (IsClickable(index))
    ::PostMessageW(window_, WM_WIDGET_CLICK, static_cast<WPARAM>(index), lparam);
  return result;
}

LRESULT IBaseView::OnKeyDown(UINT message, WPARAM wparam, LPARAM lparam) {
  constexpr LPARAM kAlreadyDown = LPARAM{1} << 30;  // an auto-repeat of a key held down
  if (wparam != VK_TAB && wparam != VK_RETURN && wparam != VK_ESCAPE && wparam != VK_SPACE)
    return ::DefWindowProcW(window_, message, wparam, lparam);
  // A held Tab repeats and keeps cycling focus; Enter, Escape and Space act once per press.
  if (wparam != VK_TAB && (lparam & kAlreadyDown))
    return 0;
  // A key an edit box passed on: the focus is on that box (it may have been clicked into).
  const int32_t edit_index = FocusedEditIndex();
  if (edit_index >= 0)
    focus_index_ = edit_index;
  // The view window takes keyboard focus back so the keys that follow reach it; MoveFocus may hand
  // focus to the next edit box again.
  if (::GetFocus() != window_)
    ::SetFocus(window_);
  if (wparam == VK_TAB) {
    MoveFocus(::GetKeyState(VK_SHIFT) < 0);
    return 0;
  }
  // Enter and Space press the focused widget, Escape never does. Otherwise Enter maps to
  // enter_id_, Escape to escape_id_, and Space to 0, which does nothing.
  if (wparam != VK_ESCAPE && IsPressable(focus_index_)) {
    PostClick(focus_index_);
    return 0;
  }
  const int32_t id = wparam == VK_RETURN ? enter_id_ : wparam == VK_ESCAPE ? escape_id_ : 0;
  if (id == 0)
    return 0;
  // Only the first button with that id is considered; if it is not pressable, the search stops.
  for (size_t index = 0; index < widgets_.size(); ++index) {
    if (widgets_[index]->id() == id && widgets_[index]->type() == kWidgetButton) {
      if (IsPressable(static_cast<int32_t>(index)))
        PostClick(static_cast<int32_t>(index));
      break;
    }
  }
  return 0;
}

// Requires a visible button or check box with a non-empty rectangle and everything IsClickable
// checks.
bool IBaseView::IsPressable(int32_t index) const {
  const IBaseResource* w = widget(index);
  if (!w || !w->visible() || (w->type() != kWidgetButton && w->type() != kWidgetCheckbox))
    return false;
  const WidgetRect& r = w->rect();
  return r.right > r.left && r.bottom > r.top && IsClickable(index);
}

// An edit box needs both its own visible flag and a visible control window.
bool IBaseView::IsFocusable(int32_t index) const {
  const IBaseResource* w = widget(index);
  if (w && w->type() == kWidgetEdit) {
    const auto* edit = dynamic_cast<const CEditResource*>(w);
    return w->visible() && edit && ::IsWindowVisible(edit->control());
  }
  return IsPressable(index);
}

// Maps the Win32 keyboard focus back to a widget index. It returns -1 for no focus, for the view
// window itself, or for a window that is no edit widget's control.
int32_t IBaseView::FocusedEditIndex() const {
  const HWND focus = ::GetFocus();
  if (!focus || focus == window_)
    return -1;
  for (size_t index = 0; index < widgets_.size(); ++index) {
    const auto* edit = dynamic_cast<const CEditResource*>(widgets_[index].get());
    if (edit && edit->control() == focus)
      return static_cast<int32_t>(index);
  }
  return -1;
}

// Cyclic search that wraps and takes at most count steps, so every index is tried once. Example:
// with 4 widgets, focus 3 going forward tries 0 next; focus -1 starts at 0 forward or at 3
// backwards. If nothing is focusable, focus_index_ stays as it was. An edit box gets real focus
// with all its text selected.
void IBaseView::MoveFocus(bool backwards) {
  const auto count = static_cast<int32_t>(widgets_.size());
  int32_t index = focus_index_;
  for (int32_t step = 0; step < count; ++step) {
    if (backwards)
      index = index <= 0 ? count - 1 : index - 1;
    else
      index = index + 1 >= count ? 0 : index + 1;
    if (IsFocusable(index)) {
      focus_index_ = index;
      if (const auto* edit = dynamic_cast<const CEditResource*>(widgets_[index].get())) {
        ::SetFocus(edit->control());
        ::SendMessageW(edit->control(), EM_SETSEL, 0, -1);
      }
      InvalidateAll();
      return;
    }
  }
}

// Fakes a click at the widget's centre so OnWidgetClick gets a point like a mouse release; a rect
// of 10,20,110,60 gives 60,40. The index is not bounds-checked, so callers test IsPressable first.
void IBaseView::PostClick(int32_t index) {
  const WidgetRect& r = widgets_[static_cast<size_t>(index)]->rect();
  ::PostMessageW(window_, WM_WIDGET_CLICK, static_cast<WPARAM>(index),
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
}

// Posted indexes are checked again on arrival, since they are only used through widget(). The
// click handler runs before the released state is applied.
LRESULT IBaseView::OnWidgetClickMessage(WPARAM wparam, LPARAM lparam) {
  const auto index = static_cast<int32_t>(wparam);
  if (!widget(index))
    return 0;
  OnWidgetClick(index, lparam);
  if (UpdateStates(index, kStateEventReleased))
    InvalidateAll();
  return 0;
}

}  // namespace tavrin
