/*
 * Creates borderless popup windows sized for the display's scaling and centred in the work area,
 * and routes their messages to the owning object. Create registers the class once with
 * SharedWindowProc as its procedure, creates the window and then attaches the object through a
 * window property. SharedWindowProc finds the object through that property and calls
 * HandleMessage, and it detaches the object on WM_NCDESTROY. Create and Resize both go through
 * ComputePlacement, so each call also rewrites the process-wide layout scale.
 */
#include "ui/base_window.h"

#include "ui/display_scale.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

constexpr int kProgramIconId = 102;
constexpr wchar_t kWindowTitle[] = L"tavrinorvik";
// Set once when any handler throws and never cleared, except by the test reset.
bool g_handler_failed = false;  // UI thread only

}  // namespace

IBaseWindow::IBaseWindow(uint32_t design_width, uint32_t design_height)
    : design_width_(design_width), design_height_(design_height) {}

// The property is removed before DestroyWindow, so WM_DESTROY and later messages go to the default
// procedure instead of the pure virtual HandleMessage of an object whose derived part is already
// gone.
IBaseWindow::~IBaseWindow() {
  if (window_ && ::IsWindow(window_)) {
    ::RemovePropW(window_, kWindowObjectProperty);
    ::DestroyWindow(window_);
  }
  window_ = nullptr;
}

WindowPlacement IBaseWindow::ComputePlacement() {
  RECT work{};
  // On failure `work` stays all zero and work_area_ keeps its previous value; `known` lets the
  // size computation tell an unreadable area from a real one.
  const bool known = ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) != FALSE;
  if (known)
    work_area_ = work;
  const WidgetRect area{work.left, work.top, work.right, work.bottom};
  const ScaledWindowSize size =
      ComputeScaledWindowSize(known, area, design_width_, design_height_, DisplayRatio());
  SetLayoutScale(size.scale);
  return CentreInWorkArea(area, size);
}

bool IBaseWindow::Create(const wchar_t* class_name, HWND parent) {
  // WS_EX_APPWINDOW gives a top-level window its own taskbar button; an owned tool window gets
  // none.
  const DWORD ex_style = parent ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  HINSTANCE instance =
      parent ? reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE))
             : ::GetModuleHandleW(nullptr);
  const WindowPlacement place = ComputePlacement();

  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  // Registration happens only on the first Create for this class and instance; a registration race
  // that finds the class already present still counts as success.
  if (!::GetClassInfoExW(instance, class_name, &existing)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &IBaseWindow::SharedWindowProc;
    wc.hInstance = instance;
    wc.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId));
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A system colour index plus one is the form the class background accepts in place of a brush
    // handle.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = class_name;
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return false;
  }

  // WS_POPUP without WS_VISIBLE creates the window hidden and without a frame.
  HWND created = ::CreateWindowExW(ex_style, class_name, kWindowTitle, WS_POPUP, place.x, place.y,
                                   place.width, place.height, parent, nullptr, instance, nullptr);
  if (!created)
    return false;
  // The property is attached only after CreateWindowExW returns, so WM_NCCREATE and WM_CREATE
  // reach the default procedure, not HandleMessage.
  window_ = created;
  ::SetPropW(window_, kWindowObjectProperty, this);
  return true;
}

bool IBaseWindow::Resize(uint32_t design_width, uint32_t design_height) {
  design_width_ = design_width;
  design_height_ = design_height;
  if (!window_ || !::IsWindow(window_))
    return false;
  const WindowPlacement place = ComputePlacement();
  // The size is set first and the position second, and the move runs even when the resize failed.
  const bool sized = ::SetWindowPos(window_, nullptr, 0, 0, place.width, place.height,
                                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
  const bool moved = ::SetWindowPos(window_, nullptr, place.x, place.y, 0, 0,
                                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
  return sized && moved;
}

LRESULT CALLBACK IBaseWindow::SharedWindowProc(HWND window,
                                               UINT message,
                                               WPARAM wparam,
                                               LPARAM lparam) {
  auto* self = static_cast<IBaseWindow*>(::GetPropW(window, kWindowObjectProperty));
  // Covers windows of this class that have no object attached, including messages sent during
  // creation.
  if (!self)
    return ::DefWindowProcW(window, message, wparam, lparam);
  LRESULT result = 0;
  try {
    result = self->HandleMessage(message, wparam, lparam);
  } catch (...) {
    // Nothing can carry on after a failed handler (a page whose dialog could not be made has
    // already stopped its timer and would wait forever): end the program like a failed start.
    g_handler_failed = true;
    HWND top = ::GetAncestor(window, GA_ROOTOWNER);
    ::ShowWindow(top ? top : window, SW_HIDE);
    ::PostQuitMessage(0);
    result = 0;
  }
  // WM_NCDESTROY is the last message a window receives; clearing window_ keeps the destructor away
  // from a handle that may already be reused.
  if (message == WM_NCDESTROY) {
    // The platform window is gone (for instance closed by the default procedure): the object
    // must not reach it any more.
    ::RemovePropW(window, kWindowObjectProperty);
    self->window_ = nullptr;
  }
  return result;
}

bool HandlerFailed() {
  return g_handler_failed;
}

// Lets a test start again after a simulated handler failure.
void ResetHandlerFailedForTesting() {
  g_handler_failed = false;
}

}  // namespace tavrin
