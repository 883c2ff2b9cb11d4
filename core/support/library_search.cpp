#include "core/support/library_search.h"

#include <delayimp.h>

#include <cstring>
#include <cwchar>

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

// The delay-load hook runs inside the delay-load helper, where nothing may be thrown: the paths
// below are made in fixed buffers, never on the heap.
constexpr size_t kPathCapacity = MAX_PATH + 1;

// Appends `name` to the `length` characters in `path`; false when it does not fit.
bool AppendName(wchar_t* path, size_t length, const wchar_t* name) {
  const size_t name_length = std::wcslen(name);
  if (name_length == 0 || length + name_length >= kPathCapacity)
    return false;
  std::wmemcpy(path + length, name, name_length + 1);
  return true;
}

// `path` = the system folder + `name`.
bool SystemLibraryPathInto(const wchar_t* name, wchar_t (&path)[kPathCapacity]) {
  if (!name || !*name || std::wcspbrk(name, L"\\/:"))
    return false;
  UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return false;
  if (path[length - 1] != L'\\') {
    path[length++] = L'\\';
    path[length] = L'\0';
  }
  return AppendName(path, length, name);
}

// `path` = the program's folder + `name`.
bool ProgramFolderPathInto(const wchar_t* name, wchar_t (&path)[kPathCapacity]) {
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return false;
  size_t folder = length;
  while (folder > 0 && path[folder - 1] != L'\\' && path[folder - 1] != L'/')
    --folder;
  if (folder == 0)
    return false;
  path[folder] = L'\0';
  return AppendName(path, folder, name);
}

HMODULE LoadSystemLibraryNamed(const wchar_t* name) {
  wchar_t path[kPathCapacity];
  if (!SystemLibraryPathInto(name, path))
    return nullptr;
  // The altered search starts the library's own dependencies in its folder (the system folder),
  // not beside the program; with the restricted search in force that is the only folder anyway.
  return ::LoadLibraryExW(path, nullptr, g_system_folder_only ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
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
  wchar_t name[kPathCapacity];
  const size_t length = std::strlen(info->szDll);
  if (length >= kPathCapacity)
    return nullptr;
  for (size_t i = 0; i <= length; ++i)
    name[i] = static_cast<wchar_t>(static_cast<unsigned char>(info->szDll[i]));  // plain ASCII
  if (HMODULE module = LoadSystemLibraryNamed(name))
    return reinterpret_cast<FARPROC>(module);
  HMODULE module = nullptr;
  if (g_system_folder_only) {
    module = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  } else {
    wchar_t beside[kPathCapacity];
    if (ProgramFolderPathInto(name, beside) &&
        ::GetFileAttributesW(beside) == INVALID_FILE_ATTRIBUTES)
      module = ::LoadLibraryW(name);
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
  wchar_t path[kPathCapacity];
  if (name.empty() || name.find(L'\0') != std::wstring::npos ||
      !SystemLibraryPathInto(name.c_str(), path)) {
    return std::wstring();
  }
  return path;
}

HMODULE LoadSystemLibrary(const std::wstring& name) {
  if (name.find(L'\0') != std::wstring::npos)
    return nullptr;
  return LoadSystemLibraryNamed(name.c_str());
}

}  // namespace tavrin

// The delay-load helper asks this hook before it loads a library (one per module).
PfnDliHook __pfnDliNotifyHook2 = tavrin::DelayLoadNotify;
