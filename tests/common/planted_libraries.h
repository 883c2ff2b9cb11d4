// Helpers of the tests that plant libraries where the installer must never take one from: copies
// of the marker library (tests/common/marker_library.cpp, "<path>.loaded" when loaded) under
// system names, Wine told to prefer such native copies for a program, and links made the way
// Wine can show them.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/win_test_util.h"

namespace tavrin::testing {

// The folder of the running test program, with a trailing backslash.
inline std::wstring TestProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// The system libraries the program and our components delay-load or load at run time.
inline const std::vector<std::wstring>& PlantedSystemNames() {
  static const std::vector<std::wstring> names = {
      L"version.dll", L"winmm.dll", L"ws2_32.dll", L"iphlpapi.dll", L"winhttp.dll",
      L"setupapi.dll", L"shlwapi.dll", L"psapi.dll", L"crypt32.dll", L"gdiplus.dll",
      L"dbghelp.dll"};
  return names;
}

// Copies the marker library into `folder` under each name; false when a copy fails.
inline bool PlantMarkers(const std::wstring& folder, const std::vector<std::wstring>& names) {
  const std::wstring marker = TestProgramFolder() + L"marker_library.dll";
  for (const auto& name : names) {
    if (!::CopyFileW(marker.c_str(), (folder + L"\\" + name).c_str(), FALSE))
      return false;
  }
  return true;
}

// The names of the planted libraries in `folder` that were loaded (left a mark).
inline std::vector<std::wstring> MarksIn(const std::wstring& folder,
                                         const std::vector<std::wstring>& names) {
  std::vector<std::wstring> loaded;
  for (const auto& name : names) {
    if (::GetFileAttributesW((folder + L"\\" + name + L".loaded").c_str()) !=
        INVALID_FILE_ATTRIBUTES) {
      loaded.push_back(name);
    }
  }
  return loaded;
}

// While it lives, Wine prefers native copies of `names` for programs named `program` (its
// per-program setting in the prefix's registry): they are then taken from the program's folder
// as Windows would take them. Under Windows the key is unused.
class PreferNativeFor {
 public:
  PreferNativeFor(const std::wstring& program, const std::vector<std::wstring>& names)
      : key_(L"Software\\Wine\\AppDefaults\\" + program) {
    HKEY overrides = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, (key_ + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &overrides, nullptr) != ERROR_SUCCESS) {
      return;
    }
    static const wchar_t kNativeFirst[] = L"native,builtin";
    for (const auto& name : names) {
      const std::wstring bare = name.substr(0, name.size() - 4);
      ::RegSetValueExW(overrides, bare.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(kNativeFirst), sizeof(kNativeFirst));
    }
    ::RegCloseKey(overrides);
  }
  ~PreferNativeFor() {
    ::RegDeleteKeyW(HKEY_CURRENT_USER, (key_ + L"\\DllOverrides").c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
  }
  PreferNativeFor(const PreferNativeFor&) = delete;
  PreferNativeFor& operator=(const PreferNativeFor&) = delete;

 private:
  std::wstring key_;
};

// Runs `command_line` and waits (60 s at most): the exit code, or -1 when it could not be started
// or did not end.
inline long RunAndWait(const std::wstring& command_line) {
  std::vector<wchar_t> line(command_line.begin(), command_line.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return -1;
  }
  DWORD code = static_cast<DWORD>(-1);
  if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
    ::GetExitCodeProcess(process.hProcess, &code);
  else
    ::TerminateProcess(process.hProcess, 1);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

// Makes `link` a symbolic link to `target` (a folder or a file). Windows' own call first; under
// Wine (whose call does not make one) a host symbolic link to a folder, which Wine shows as a
// reparse point. False when neither works (nothing is made then).
inline bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target,
                             bool target_is_folder) {
  auto is_link = [&] {
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  typedef BOOLEAN(WINAPI * CreateSymbolicLinkWFn)(LPCWSTR, LPCWSTR, DWORD);
  auto create = reinterpret_cast<CreateSymbolicLinkWFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CreateSymbolicLinkW")));
  if (create && create(link.c_str(), target.c_str(), target_is_folder ? 1 : 0) && is_link())
    return true;
  typedef char*(CDECL * UnixNameFn)(LPCWSTR);
  auto unix_name = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // Wine shows a host link to a file as the file itself (and deleting it deletes the target), so
  // only links to folders can be represented there.
  if (!unix_name || !target_is_folder)
    return false;
  char* unix_link = unix_name(link.c_str());
  char* unix_target = unix_name(target.c_str());
  std::wstring line;
  if (unix_link && unix_target) {
    line = L"/bin/ln -s -r \"" + Utf8ToWide(unix_target) + L"\" \"" + Utf8ToWide(unix_link) + L"\"";
  }
  ::HeapFree(::GetProcessHeap(), 0, unix_link);
  ::HeapFree(::GetProcessHeap(), 0, unix_target);
  if (line.empty())
    return false;
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(L"\\\\?\\unix\\bin\\ln", buffer.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // A host program's handle does not tell when it has ended: wait for the link to appear.
  for (int i = 0; i < 100 && ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    ::Sleep(50);
  return is_link();
}

}  // namespace tavrin::testing
