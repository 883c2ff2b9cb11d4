// A stand-in web browser for the tests: appends its own path and command line to
// C:\tavrin-demo\browser-log.txt (UTF-8, one line each) and exits. Copied under browser names
// (chrome.exe, firefox.exe ...) and registered as the default browser where a test needs one.
// With --stay it keeps running until killed, like a browser that was already open.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring command_line = ::GetCommandLineW();
  ::CreateDirectoryW(L"C:\\tavrin-demo", nullptr);
  HANDLE file = ::CreateFileW(L"C:\\tavrin-demo\\browser-log.txt", FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    const std::wstring line = std::wstring(self) + L"\t" + command_line + L"\n";
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &bytes[0], n,
                          nullptr, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  if (command_line.find(L"--stay") != std::wstring::npos)
    ::Sleep(INFINITE);
  return 0;
}
