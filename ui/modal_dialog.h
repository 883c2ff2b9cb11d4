// Modal dialogs of the skinned UI: placing a dialog over its owner, the nested message loop
// that waits for the answer, and the quit confirmation that the start and custom pages run on
// WM_CLOSE. The dialog windows themselves belong to the pages. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/base_window.h"

namespace tavrin {

// Centres `dialog` over `owner` (integer halves), shifted into the work area where it would
// stick out, moves it there, shows and updates it.
void PlaceDialogOverOwner(HWND owner, HWND dialog);

// The nested loop: takes every message of the calling thread until WM_QUIT (which it consumes)
// and dispatches those addressed to `dialog`. Paint requests of other windows are dispatched
// too: left pending they would come back at once and keep the loop spinning; every other
// message for another window is dropped. Returns whether `answer` was posted to the dialog.
// After a failed handler (HandlerFailed) WM_QUIT is posted again for the loop around it.
bool RunDialogLoop(HWND dialog, UINT answer);

class CQuitConfirmation {
 public:
  // Makes the quit-warning dialog: a window owned by `owner` with window class `class_name`,
  // whose view is set to `mode`. Returns null (or raises) when the window cannot be made.
  using DialogFactory = std::function<
      std::unique_ptr<IBaseWindow>(HWND owner, const wchar_t* class_name, int32_t mode)>;

  // `class_name` and `mode`: "BeginChildCloseWnd" and 1 for the start page,
  // "CustomeChildCloseWnd" and 2 for the custom page. `windows_name` is the page's name for the
  // report ("立即安装", "自定义安装"), UTF-8.
  CQuitConfirmation(DialogFactory factory,
                    std::wstring class_name,
                    int32_t mode,
                    std::string windows_name);
  ~CQuitConfirmation();
  CQuitConfirmation(const CQuitConfirmation&) = delete;
  CQuitConfirmation& operator=(const CQuitConfirmation&) = delete;

  // Asks the user through the dialog, owned by `main_window`. While the dialog is open a second
  // call only brings it to the front. On confirmation reports "pCancelInstall" (with
  // "is_reinstall" = `reinstall` and "windows_name"), hides the main window, posts WM_QUIT and
  // returns true. Raises Failure "create window error" when the dialog cannot be made.
  bool Run(HWND main_window, bool reinstall);

  // The open dialog's window, null when none is open.
  HWND dialog() const { return dialog_; }

 private:
  DialogFactory factory_;
  std::wstring class_name_;
  int32_t mode_;
  std::string windows_name_;
  HWND dialog_ = nullptr;
};

}  // namespace tavrin
