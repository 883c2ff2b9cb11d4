#include "core/support/library_search.h"

#include <delayimp.h>

#include <cstring>

namespace tavrin {
namespace {

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFn)(DWORD);
typedef BOOL(WINAPI* SetDllDirectoryWFn)(LPCWSTR);

// Set once by RestrictLibrarySearch on the thread that starts the program.
bool g_system_folder_only = false;

template <typename Fn>
Fn Kernel32Function(const char* name) {
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  return kernel32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name)))
                  : nullptr;
}

std::wstring ProgramFolderPath(const std::wstring& name) {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return std::wstring();
  std::wstring folder(path, length);
  const size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1) + name;
}

bool PlainAsciiName(const char* name) {
  if (!name || !*name)
    return false;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7e || c == '\\' || c == '/' || c == ':')
      return false;
  }
  return true;
}

// Delay-load hook: every delay-loaded library comes from the system folder. A library that is not
// there may still be a side-by-side system component (GDI+ on old systems): it is loaded by name
// only where the search is restricted to the system folder, or where nothing of that name lies
// beside the program. Otherwise the load fails as a missing library would, rather than letting
// the helper search by name.
FARPROC WINAPI DelayLoadNotify(unsigned reason, PDelayLoadInfo info) {
  if (reason == dliNotePreGetProcAddress && info && info->dlp.fImportByName)
    return SystemProcedure(info->hmodCur, info->szDll, info->dlp.szProcName);
  if (reason != dliNotePreLoadLibrary || !info || !PlainAsciiName(info->szDll))
    return nullptr;
  const std::wstring name(info->szDll, info->szDll + std::strlen(info->szDll));
  if (HMODULE module = LoadSystemLibrary(name))
    return reinterpret_cast<FARPROC>(module);
  HMODULE module = nullptr;
  if (g_system_folder_only) {
    module = ::LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  } else {
    const std::wstring beside = ProgramFolderPath(name);
    if (!beside.empty() && ::GetFileAttributesW(beside.c_str()) == INVALID_FILE_ATTRIBUTES)
      module = ::LoadLibraryW(name.c_str());
  }
  if (!module) {
    ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(info);
    ::RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
  }
  return reinterpret_cast<FARPROC>(module);
}

}  // namespace

FARPROC SystemProcedure(HMODULE module, const char* library, const char* name) {
  if (!module || !library || !name)
    return nullptr;
  if (FARPROC procedure = ::GetProcAddress(module, name))
    return procedure;
  // Functions that older systems export by ordinal only (Windows XP's shlwapi).
  static const struct {
    const char* library;
    const char* name;
    WORD ordinal;
  } kOrdinalOnly[] = {
      {"shlwapi.dll", "SHCreateMemStream", 12},
  };
  for (const auto& entry : kOrdinalOnly) {
    if (::lstrcmpiA(library, entry.library) == 0 && std::strcmp(name, entry.name) == 0)
      return ::GetProcAddress(module, MAKEINTRESOURCEA(entry.ordinal));
  }
  return nullptr;
}

bool RestrictLibrarySearch() {
  if (auto set_default = Kernel32Function<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories")) {
    if (set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
      g_system_folder_only = true;
      return true;
    }
  }
  if (auto set_dll_directory = Kernel32Function<SetDllDirectoryWFn>("SetDllDirectoryW"))
    set_dll_directory(L"");
  return false;
}

std::wstring SystemLibraryPath(const std::wstring& name) {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || name.empty())
    return std::wstring();
  std::wstring path(folder, length);
  if (path.back() != L'\\')
    path += L'\\';
  return path + name;
}

HMODULE LoadSystemLibrary(const std::wstring& name) {
  if (name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos)
    return nullptr;
  const std::wstring path = SystemLibraryPath(name);
  if (path.empty())
    return nullptr;
  // The altered search starts the library's own dependencies in its folder (the system folder),
  // not beside the program; with the restricted search in force that is the only folder anyway.
  return ::LoadLibraryExW(path.c_str(), nullptr,
                          g_system_folder_only ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace tavrin

// The delay-load helper asks this hook before it loads a library (one per module).
PfnDliHook __pfnDliNotifyHook2 = tavrin::DelayLoadNotify;
