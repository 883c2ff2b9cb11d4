/*
 * Hosts one view in a question dialog window. Construction creates the platform window or throws,
 * HandleMessage passes messages to the view once SetView has installed it, and destruction removes
 * the window before the view.
 */
#include "pages/dialog_window.h"

#include "core/support/failure.h"
#include "ui/window_messages.h"

namespace tavrin {

CDialogWindow::CDialogWindow(HWND parent, const wchar_t* class_name)
    : IBaseWindow(kDesignWidth, kDesignHeight) {
  if (!Create(class_name, parent))
    throw Failure("create window error");
}

CDialogWindow::~CDialogWindow() {
  if (window_ && ::IsWindow(window_)) {
    ::RemovePropW(window_, kWindowObjectProperty);
    ::DestroyWindow(window_);
  }
  window_ = nullptr;
  view_.reset();
}

LRESULT CDialogWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Skips background erasing.
  if (message == WM_ERASEBKGND)
    return 0;
  if (view_)
    return view_->HandleMessage(message, wparam, lparam);
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace tavrin
