// Started by ShellExecAsUser in the tests: writes "<own path>.started" holding its process id,
// so that the test sees that it really ran.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring marker = std::wstring(path) + L".started";
  HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 1;
  const std::string pid = std::to_string(::GetCurrentProcessId());
  DWORD written = 0;
  ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  ::CloseHandle(file);
  return 0;
}
