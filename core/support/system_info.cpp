/*
 * Wraps Windows queries for the OS version class, the system's bitness, a process's image path and
 * registry text values. Functions that a system may lack are looked up at run time through LookUp,
 * and a missing one leads to a fallback. OsVersionClass caches the classification of what
 * ReadOsVersionFacts reads. FindAppInstallLocation builds on ReadRegistryString and uses
 * IsWindows64 to choose the registry view.
 */
#include "core/support/system_info.h"

#include <psapi.h>

#include <atomic>
#include <vector>

#include "core/support/library_search.h"
#include "core/support/scoped_handle.h"

namespace tavrin {
namespace {

// The character capacity of every path and registry buffer here; each buffer holds one more zeroed
// character.
constexpr DWORD kMaxPathChars = 260;
// Marks the cache as empty.
constexpr int kNotComputed = -1;

using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using QueryFullProcessImageNameWFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
using GetModuleFileNameExWFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);

template <typename Fn>
Fn LookUp(const wchar_t* module, const char* name) {
  // GetModuleHandleW only finds a module that is already loaded, so nothing is loaded here; an
  // absent module or function gives nullptr.
  HMODULE handle = ::GetModuleHandleW(module);
  if (!handle)
    return nullptr;
  // Going through void* turns the generic procedure pointer into the typed one the caller asks
  // for.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(handle, name)));
}

RtlGetNtVersionNumbersFn RtlGetNtVersionNumbersOnce() {
  // A function-local static, so the lookup runs once and later calls reuse the result, null
  // included.
  static const RtlGetNtVersionNumbersFn fn =
      LookUp<RtlGetNtVersionNumbersFn>(L"ntdll.dll", "RtlGetNtVersionNumbers");
  return fn;
}

}  // namespace

OsVersionFacts ReadOsVersionFacts() {
  OsVersionFacts facts;
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // the reported version is the point
  facts.read_ok = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != FALSE;
#pragma GCC diagnostic pop
  if (!facts.read_ok)
    return facts;
  facts.major = info.dwMajorVersion;
  facts.minor = info.dwMinorVersion;
  facts.service_pack_major = info.wServicePackMajor;
  // Only on 6.2 and later are the kernel's own numbers asked for, because GetVersionExW can report
  // 6.2 on later systems. Only the major number is kept.
  if (facts.major == 6 && facts.minor >= 2) {
    if (auto fn = RtlGetNtVersionNumbersOnce()) {
      DWORD major = 0, minor = 0, build = 0;
      fn(&major, &minor, &build);
      facts.kernel_major = major;
    }
  }
  return facts;
}

int OsVersionClass() {
  static std::atomic<int> cached{kNotComputed};
  // Concurrent first callers may each compute the class, and each stores what it computed; after
  // that, every call returns the stored value.
  int value = cached.load();
  if (value == kNotComputed) {
    value = ClassifyOsVersion(ReadOsVersionFacts());
    cached = value;
  }
  return value;
}

bool IsWindows64() {
  // GetNativeSystemInfo reports the machine's processor even to a 32-bit process, so an x86
  // process on x64 Windows still returns true here.
  if (auto native = LookUp<GetNativeSystemInfoFn>(L"kernel32", "GetNativeSystemInfo")) {
    SYSTEM_INFO info = {};
    native(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
  }
  if (auto wow = LookUp<IsWow64ProcessFn>(L"kernel32", "IsWow64Process")) {
    BOOL emulated = FALSE;
    // True only when the call succeeds and reports emulation; a failed call counts as 32-bit.
    return wow(::GetCurrentProcess(), &emulated) && emulated;
  }
  return false;
}

bool GetProcessImagePath(DWORD process_id, std::wstring* path) {
  ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id));
  if (!process)
    return false;
  wchar_t buffer[kMaxPathChars + 1] = {};
  if (auto query = LookUp<QueryFullProcessImageNameWFn>(L"kernel32", "QueryFullProcessImageNameW")) {
    // In and out: the buffer's capacity on entry, and on return the characters written without the
    // terminating zero, which is why the string is built with that count.
    DWORD size = kMaxPathChars;
    if (!query(process.get(), 0, buffer, &size))
      return false;
    *path = std::wstring(buffer, size);
    return true;
  }
  auto module_name = LookUp<GetModuleFileNameExWFn>(L"kernel32", "GetModuleFileNameExW");
  // Frees psapi.dll, if it is loaded here, when the function returns, which is after the last call
  // through module_name.
  ScopedLibrary psapi;
  if (!module_name) {
    psapi.reset(LoadSystemLibrary(L"psapi.dll"));
    if (psapi) {
      module_name = reinterpret_cast<GetModuleFileNameExWFn>(
          reinterpret_cast<void*>(::GetProcAddress(psapi.get(), "GetModuleFileNameExW")));
    }
  }
  if (!module_name) {
    path->clear();
    return true;
  }
  // A null module names the process's main executable.
  const DWORD length = module_name(process.get(), nullptr, buffer, kMaxPathChars);
  if (length == 0)
    return false;
  *path = std::wstring(buffer, length);
  return true;
}

std::wstring ReadRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& value,
                                bool view64) {
  ScopedRegKey key;
  const REGSAM access = KEY_ALL_ACCESS | (view64 ? KEY_WOW64_64KEY : 0);
  if (::RegOpenKeyExW(root, subkey.c_str(), 0, access, key.receive()) != ERROR_SUCCESS)
    return std::wstring();
  wchar_t buffer[kMaxPathChars + 1] = {};
  DWORD type = 0;
  // A byte count that covers 260 characters; a longer value makes the query fail, and an empty
  // string is returned.
  DWORD size = kMaxPathChars * sizeof(wchar_t);
  if (::RegQueryValueExW(key.get(), value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                         &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return std::wstring();
  }
  return std::wstring(buffer);  // up to the first zero; the buffer always ends with one
}

bool FindAppInstallLocation(const std::wstring& entry_name, std::wstring* location) {
  const std::wstring key =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entry_name;
  const bool view64 = IsWindows64();
  struct Source {
    HKEY root;
    const wchar_t* value;
    bool is_icon;
  };
  // The order is the precedence: a non-empty InstallLocation in either hive wins over any
  // DisplayIcon.
  const Source sources[] = {{HKEY_CURRENT_USER, L"InstallLocation", false},
                            {HKEY_LOCAL_MACHINE, L"InstallLocation", false},
                            {HKEY_CURRENT_USER, L"DisplayIcon", true},
                            {HKEY_LOCAL_MACHINE, L"DisplayIcon", true}};
  for (const auto& source : sources) {
    std::wstring text = ReadRegistryString(source.root, key, source.value, view64);
    if (text.empty())
      continue;
    if (source.is_icon) {
      // The icon value's text after its last backslash is dropped, so "C:\App\app.exe" gives
      // "C:\App". A value with no backslash is returned whole.
      const auto slash = text.rfind(L'\\');
      if (slash != std::wstring::npos)
        text.resize(slash);
    }
    *location = text;
    return true;
  }
  return false;
}

}  // namespace tavrin
