/*
 * Reads where the product is installed and which version it is, caching both in a process-wide
 * CAppInfo guarded by a mutex. Refresh takes the installed program path from the DisplayIcon value
 * of the uninstall key and drops it when the file does not exist. It then reads that file's
 * ProductVersion through GetFileProductVersion, and the getters return copies made under the lock.
 */
#include "core/store/app_info.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "core/support/file_system.h"
#include "core/support/scoped_handle.h"

namespace tavrin {
namespace {

constexpr DWORD kMaxIconBytes = 1023;
constexpr DWORD kMaxOwnPathChars = 1023;

std::wstring ReadDisplayIcon() {
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductUninstallKey, 0, KEY_READ, key.receive()) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  // Zeroed, with room for a terminating zero whatever the value holds.
  std::vector<BYTE> buffer(kMaxIconBytes + sizeof(wchar_t), 0);
  // A value longer than 1023 bytes makes the query fail, and the path then comes back empty.
  DWORD size = kMaxIconBytes;
  DWORD type = 0;
  if (::RegQueryValueExW(key.get(), L"DisplayIcon", nullptr, &type, buffer.data(), &size) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  // The value type is not checked; the bytes are read as UTF-16 text up to the first zero.
  return std::wstring(reinterpret_cast<const wchar_t*>(buffer.data()));
}

}  // namespace

CAppInfo& CAppInfo::Instance() {
  // Created once on first use and never deleted. The static local's initialization makes the first
  // call thread-safe, and Refresh runs inside it exactly once.
  static CAppInfo* const instance = [] {
    auto* created = new CAppInfo();
    created->Refresh();
    return created;
  }();
  return *instance;
}

bool CAppInfo::Refresh() {
  {
    // The fields are cleared first, so a reader during Refresh sees empty values rather than the
    // previous ones.
    CXMutexLock hold(lock_);
    app_path_.clear();
    app_version_.clear();
  }
  try {
    std::wstring path = ReadDisplayIcon();
    // A recorded path whose file does not exist is treated as not installed.
    if (!path.empty() && !FileExists(path))
      path.clear();
    {
      CXMutexLock hold(lock_);
      app_path_ = path;
    }
    if (!path.empty()) {
      // The version file is read without the lock held, so other threads' getters are not blocked
      // while it is read.
      const std::wstring version = GetFileProductVersion(path);
      CXMutexLock hold(lock_);
      app_version_ = version;
    }
  } catch (...) {
    // On any exception the fields keep whatever was already set, and the method returns false.
    return false;
  }
  return true;
}

std::wstring CAppInfo::GetAppPath() {
  CXMutexLock hold(lock_);
  return app_path_;
}

std::wstring CAppInfo::GetAppVersion() {
  CXMutexLock hold(lock_);
  return app_version_;
}

std::wstring CAppInfo::GetFileProductVersion(const std::wstring& path) {
  std::wstring file = path;
  if (file.empty()) {
    wchar_t own[kMaxOwnPathChars + 1] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, own, kMaxOwnPathChars);
    if (length == 0 || length >= kMaxOwnPathChars)
      return std::wstring();
    file.assign(own, length);
  }
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0)
    return std::wstring();
  std::vector<BYTE> info(size);
  if (!::GetFileVersionInfoW(file.c_str(), 0, size, info.data()))
    return std::wstring();
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &length) ||
      !translations || length < sizeof(Translation)) {
    return std::wstring();
  }
  wchar_t query[64];
  // The first translation's language and code page form the hex block name; language 0x0409 with
  // code page 0x04b0 gives the block "040904b0".
  std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
                translations[0].code_page, L"ProductVersion");
  wchar_t* text = nullptr;
  if (!::VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&text), &length) || !text ||
      length == 0) {
    return std::wstring();
  }
  return std::wstring(text);
}

}  // namespace tavrin
