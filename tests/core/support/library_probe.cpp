// A program that calls into every system library the installer and our components take as delay
// loads, the way they do (run-time loads by name included). Built twice: with the installer's
// delay loads and search rules, and, to show what the test would catch, with ordinary imports.
// Exit code 0 when every call reached its library.
#include <winsock2.h>

#include <windows.h>

// gdiplus.h needs IStream and PROPID from these.
#include <objidl.h>
#include <propidl.h>
#include <gdiplus.h>
#include <iphlpapi.h>
#include <mmsystem.h>
#include <psapi.h>
#include <setupapi.h>
#include <shlwapi.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <cstdio>

#ifdef PROBE_RESTRICTED
#include "core/support/library_search.h"
#endif

int wmain() {
#ifdef PROBE_RESTRICTED
  tavrin::RestrictLibrarySearch();
#endif
  int failures = 0;
  DWORD handle = 0;
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  ::lstrcatW(system, L"\\kernel32.dll");
  if (::GetFileVersionInfoSizeW(system, &handle) == 0)
    ++failures;
  if (::timeGetTime() == 0)
    ++failures;
  WSADATA wsa;
  if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
    ++failures;
  ULONG size = 0;
  ::GetAdaptersInfo(nullptr, &size);
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG proxy = {};
  ::WinHttpGetIEProxyConfigForCurrentUser(&proxy);
  HDEVINFO devices = ::SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  if (devices != INVALID_HANDLE_VALUE)
    ::SetupDiDestroyDeviceInfoList(devices);
  if (!::PathFileExistsW(system))
    ++failures;
  PROCESS_MEMORY_COUNTERS counters = {};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
  if (store)
    ::CertCloseStore(store, 0);
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok)
    ++failures;
  else
    Gdiplus::GdiplusShutdown(token);
  // A library the program loads by name at run time (the crash dump helper).
#ifdef PROBE_RESTRICTED
  HMODULE dbghelp = tavrin::LoadSystemLibrary(L"dbghelp.dll");
#else
  HMODULE dbghelp = ::LoadLibraryW(L"dbghelp.dll");
#endif
  if (!dbghelp || !::GetProcAddress(dbghelp, "MiniDumpWriteDump"))
    ++failures;
  std::printf("failures %d\n", failures);
  return failures;
}
