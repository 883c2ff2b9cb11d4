// The demo product "Tavrin Orvik": a small window that shows its version. Each start is
// appended to C:\tavrin-demo\product-runs.txt (command line), which the tests read.
#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr wchar_t kClassName[] = L"TavrinOrvikDemoWindow";

// Reads the ProductVersion string from the running program's own version resource. Gives "?" when
// there is no resource, the read fails or that string is absent.
std::wstring OwnVersion() {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(self, &ignored);
  if (size == 0)
    return L"?";
  std::vector<BYTE> info(size);
  wchar_t* text = nullptr;
  UINT length = 0;
  if (!::GetFileVersionInfoW(self, 0, size, info.data()) ||
      !::VerQueryValueW(info.data(), L"\\StringFileInfo\\080404b0\\ProductVersion",
                        reinterpret_cast<void**>(&text), &length) || !text) {
    return L"?";
  }
  // `text` points into `info`, so it is copied into the returned string before the vector is
  // freed.
  return text;
}

// Appends one UTF-8 line per start. OPEN_ALWAYS with FILE_APPEND_DATA creates the file on the
// first run and writes at its end. The share flags let a test read the file while a run is
// writing. When the file cannot be opened, the start goes unlogged and the window still opens.
void LogStart() {
  ::CreateDirectoryW(L"C:\\tavrin-demo", nullptr);
  HANDLE file = ::CreateFileW(L"C:\\tavrin-demo\\product-runs.txt", FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  const std::wstring line = std::wstring(::GetCommandLineW()) + L"\n";
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &bytes[0], n,
                        nullptr, nullptr);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      // The version resource is read again on every paint.
      const std::wstring text = L"Tavrin Orvik " + OwnVersion();
      RECT area;
      ::GetClientRect(window, &area);
      ::DrawTextW(dc, text.c_str(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      ::EndPaint(window, &paint);
      return 0;
    }
    // PostQuitMessage makes GetMessageW return 0, which ends the loop in wWinMain and exits with
    // 0.
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // Logged before the window class is registered, so a start is recorded even when window creation
  // fails and the program returns 1.
  LogStart();
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index plus one is how a window class names that system colour as its
  // background brush.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kClassName;
  ::RegisterClassW(&window_class);
  HWND window = ::CreateWindowW(kClassName, L"Tavrin Orvik", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 480, 240, nullptr, nullptr, instance, nullptr);
  if (!window)
    return 1;
  ::ShowWindow(window, show);
  MSG message;
  // Comparing with > 0 also ends the loop when GetMessageW returns -1 for an error, not only for
  // WM_QUIT.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
