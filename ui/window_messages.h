// Window messages of the skinned UI framework, all in the application range (WM_APP = 0x8000).
// Values are fixed: pages, dialogs, worker threads and a second copy of the program agree on
// them. No windows.h here so that platform-free code can name them.
#pragma once

#include <cstdint>

namespace tavrin {

constexpr uint32_t kWmApp = 0x8000;

// A page asks the main window for another page. wParam: 1 start, 2 custom, 3 progress
// (starts the installation), 4 finish; lParam 0.
constexpr uint32_t WM_PAGE_COMMAND = kWmApp + 106;  // 0x806A
// A view, to its own window on button release. wParam: index of the widget in the view's list;
// lParam: the packed mouse position.
constexpr uint32_t WM_WIDGET_CLICK = kWmApp + 107;  // 0x806B
// The notification-area icon of the progress page. wParam: icon id 0; lParam: mouse message.
constexpr uint32_t WM_TRAY_NOTIFY = kWmApp + 110;  // 0x806E
// The quit-warning dialog, to its own window: the user confirmed leaving the installer.
constexpr uint32_t WM_QUIT_CONFIRMED = kWmApp + 114;  // 0x8072
// The try-again dialog, to its own window: the user chose to try again.
constexpr uint32_t WM_RETRY_CONFIRMED = kWmApp + 115;  // 0x8073
// To the main window: the download failed.
constexpr uint32_t WM_DOWNLOAD_FAILED = kWmApp + 118;  // 0x8076
// To the main window: the package installer ended with an error.
constexpr uint32_t WM_INSTALL_FAILED = kWmApp + 119;  // 0x8077
// To the main window: refresh the progress display (or finish the page after completion).
constexpr uint32_t WM_PROGRESS_TICK = kWmApp + 123;  // 0x807B
// The animated banner's thread, to the view's window: a new frame is ready; repaint.
constexpr uint32_t WM_MOVIE_FRAME = kWmApp + 124;  // 0x807C
// A second copy of the installer, to the running one: show, make topmost, activate.
constexpr uint32_t WM_SHOW_FRONT = kWmApp + 255;  // 0x80FF

// Events of the button state update: the mouse messages they come from, and the click.
constexpr uint32_t kStateEventHover = 0x0200;    // WM_MOUSEMOVE
constexpr uint32_t kStateEventPressed = 0x0201;  // WM_LBUTTONDOWN
constexpr uint32_t kStateEventReleased = WM_WIDGET_CLICK;

// Window property names: a platform window's IBaseWindow, an edit control's edit widget.
constexpr wchar_t kWindowObjectProperty[] = L"WndClassPtr";
constexpr wchar_t kEditWidgetProperty[] = L"EditClassPtr";

}  // namespace tavrin
