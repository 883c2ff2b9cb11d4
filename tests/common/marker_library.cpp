// A library that only leaves a mark: loaded into a process, it writes "<its own path>.loaded"
// holding the loading program's path. Tests put copies of it under the names of system libraries
// (or of our own) wherever a library must never be taken from, and look for marks afterwards.
#include <windows.h>

namespace {

void LeaveMark(HINSTANCE self) {
  wchar_t path[MAX_PATH + 16] = {};
  const DWORD length = ::GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return;
  ::lstrcatW(path, L".loaded");
  wchar_t program[MAX_PATH] = {};
  const DWORD program_length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  HANDLE file = ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  DWORD written = 0;
  ::WriteFile(file, program, program_length * sizeof(wchar_t), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    LeaveMark(self);
  return TRUE;
}
