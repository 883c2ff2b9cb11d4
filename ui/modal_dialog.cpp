/*
 * Places and runs the quit confirmation. Run creates the dialog through the factory, centres it
 * over the main window, then blocks in RunDialogLoop until WM_QUIT, noting whether
 * WM_QUIT_CONFIRMED reached the dialog first. dialog_ stays set for the whole loop, so a second
 * Run reached through a dispatched message only raises the open dialog.
 */
#include "ui/modal_dialog.h"

#include "core/support/failure.h"
#include "core/support/support_log.h"
#include "telemetry/logger_server.h"
#include "ui/base_view.h"
#include "ui/window_messages.h"
#include "ui/window_metrics.h"

namespace tavrin {

void PlaceDialogOverOwner(HWND owner, HWND dialog) {
  RECT owner_rect{};
  RECT dialog_rect{};
  ::GetWindowRect(owner, &owner_rect);
  ::GetWindowRect(dialog, &dialog_rect);
  RECT work{};
  if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    // When the system reports no work area, this one lies far beyond any screen, so the dialog
    // stays exactly centred.
    work.left = work.top = INT32_MIN / 2;  // no work area known: no shifting
    work.right = work.bottom = INT32_MAX / 2;
  }
  const int32_t width = dialog_rect.right - dialog_rect.left;
  const int32_t height = dialog_rect.bottom - dialog_rect.top;
  const DialogOrigin origin = CentreDialogOverOwner(
      WidgetRect{owner_rect.left, owner_rect.top, owner_rect.right, owner_rect.bottom}, width,
      height, WidgetRect{work.left, work.top, work.right, work.bottom});
  ::MoveWindow(dialog, origin.x, origin.y, width, height, FALSE);
  ::ShowWindow(dialog, SW_SHOW);
  ::UpdateWindow(dialog);
}

bool RunDialogLoop(HWND dialog, UINT answer) {
  bool answered = false;
  MSG msg{};
  // GetMessageW returns 0 for WM_QUIT and -1 on error, and either ends the loop.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == dialog) {
      if (msg.message == answer)
        answered = true;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    } else if (msg.message == WM_PAINT && msg.hwnd) {
      ::DispatchMessageW(&msg);
    }
  }
  // The program is ending after a failed handler: the loop around this one ends as well.
  if (HandlerFailed())
    ::PostQuitMessage(0);
  return answered;
}

CQuitConfirmation::CQuitConfirmation(DialogFactory factory,
                                     std::wstring class_name,
                                     int32_t mode,
                                     std::string windows_name)
    : factory_(std::move(factory)),
      class_name_(std::move(class_name)),
      mode_(mode),
      windows_name_(std::move(windows_name)) {}

CQuitConfirmation::~CQuitConfirmation() = default;

bool CQuitConfirmation::Run(HWND main_window, bool reinstall) {
  if (dialog_) {
    BringWindowToFront(dialog_, true);
    ::SetWindowPos(dialog_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return false;
  }
  std::unique_ptr<IBaseWindow> dialog =
      factory_ ? factory_(main_window, class_name_.c_str(), mode_) : nullptr;
  if (!dialog || !dialog->window())
    throw Failure("create window error");
  dialog_ = dialog->window();
  PlaceDialogOverOwner(main_window, dialog_);
  SupportLog("dialog", "quit confirmation shown (%s)", windows_name_.c_str());
  const bool confirmed = RunDialogLoop(dialog_, WM_QUIT_CONFIRMED);
  SupportLog("dialog", "quit confirmation answered: %s", confirmed ? "quit" : "stay");
  if (confirmed) {
    ILoggerServer& reporter = LoggerServer();
    // Earlier properties are cleared so the event carries only the two set here.
    reporter.ClearProperties();
    reporter.SetBoolProperty("is_reinstall", reinstall);
    reporter.SetStringProperty("windows_name", windows_name_);
    reporter.SendEvent("pCancelInstall");
    ::ShowWindow(main_window, SW_HIDE);
    ::PostQuitMessage(0);
  }
  // Cleared before the window object is destroyed, so a later Run creates a new dialog instead of
  // raising a destroyed one.
  dialog_ = nullptr;
  dialog.reset();
  return confirmed;
}

}  // namespace tavrin
