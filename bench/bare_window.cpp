// The yardstick of the start-up benchmark: the least a Win32 program does to show a 600 by 400
// window (register a class, create the window, show it, run the message loop).
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"BareWindow";
  if (!::RegisterClassW(&window_class))
    return 1;
  HWND window = ::CreateWindowExW(0, L"BareWindow", L"Bare window", WS_POPUP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 600, 400, nullptr, nullptr, instance, nullptr);
  if (!window)
    return 1;
  ::ShowWindow(window, show);
  ::UpdateWindow(window);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
