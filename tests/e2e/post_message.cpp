// The end-to-end driver's fallback for input that X cannot give: posts one message to the first
// top-level window of a class, as the system would (for example the notification-area click
// that restores a hidden installer when no system tray runs on the test display).
//   post_message.exe <window class> <message> <wParam> <lParam>   (numbers: decimal or 0x..)
// Exit code 0 when the message was posted, 1 when no such window exists, 2 on bad arguments.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 5)
    return 2;
  HWND window = ::FindWindowW(argv[1], nullptr);
  if (!window)
    return 1;
  const UINT message = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 0));
  const WPARAM wparam = static_cast<WPARAM>(std::wcstoul(argv[3], nullptr, 0));
  const LPARAM lparam = static_cast<LPARAM>(std::wcstol(argv[4], nullptr, 0));
  return ::PostMessageW(window, message, wparam, lparam) ? 0 : 1;
}
