// Start-up probe for the start-up benchmark: starts a program and measures the time until it
// shows its first visible top-level window of at least 200 by 100 pixels, then ends the program.
// Prints one JSON line: {"ms": ..., "width": ..., "height": ..., "class": "..."}; "ms" is -1 when
// no window showed within the time limit.
//
// Usage: startup_probe.exe <program> [time limit in ms, default 30000]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kMinWidth = 200;   // smaller windows are not a main window (tool tips, helpers)
constexpr int kMinHeight = 100;

struct Search {
  DWORD process_id = 0;
  HWND found = nullptr;
};

BOOL CALLBACK LookAtWindow(HWND window, LPARAM data) {
  Search* search = reinterpret_cast<Search*>(data);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->process_id || !::IsWindowVisible(window))
    return TRUE;
  RECT rect = {};
  if (!::GetWindowRect(window, &rect) || rect.right - rect.left < kMinWidth ||
      rect.bottom - rect.top < kMinHeight)
    return TRUE;
  search->found = window;
  return FALSE;
}

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_probe <program> [time limit ms]\n");
    return 2;
  }
  const DWORD limit_ms = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 30000;
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  LARGE_INTEGER start, shown;
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessW(argv[1], &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    std::fprintf(stderr, "cannot start the program (%lu)\n", ::GetLastError());
    return 3;
  }
  Search search;
  search.process_id = process.dwProcessId;
  const DWORD begun = ::GetTickCount();
  while (!search.found && ::GetTickCount() - begun < limit_ms) {
    ::EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
      if (::WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0)
        break;  // ended without a window
    }
  }
  ::QueryPerformanceCounter(&shown);
  RECT rect = {};
  wchar_t class_name[128] = L"";
  if (search.found) {
    ::GetWindowRect(search.found, &rect);
    ::GetClassNameW(search.found, class_name, 128);
  }
  ::TerminateProcess(process.hProcess, 0);
  ::WaitForSingleObject(process.hProcess, 10000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  char narrow[256] = "";
  ::WideCharToMultiByte(CP_UTF8, 0, class_name, -1, narrow, sizeof(narrow), nullptr, nullptr);
  std::printf("{\"ms\": %.2f, \"width\": %ld, \"height\": %ld, \"class\": \"%s\"}\n",
              search.found ? Milliseconds(start, shown) : -1.0, rect.right - rect.left,
              rect.bottom - rect.top, narrow);
  std::fflush(stdout);
  return search.found ? 0 : 1;
}
