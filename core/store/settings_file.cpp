#include "core/store/settings_file.h"

#include <windows.h>

#include <vector>

#include "core/store/package_name_rules.h"
#include "core/support/failure.h"
#include "core/support/file_system.h"
#include "core/support/folders.h"
#include "core/support/text_convert.h"
#include "telemetry/machine_id.h"

namespace tavrin {
namespace {

constexpr wchar_t kSection[] = L"General";
constexpr DWORD kMaxRecordChars = 1023;

std::wstring Widen(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

std::wstring ReadKey(const std::wstring& file, const wchar_t* key) {
  std::vector<wchar_t> buffer(kMaxRecordChars + 1, L'\0');
  ::GetPrivateProfileStringW(kSection, key, L"", buffer.data(), kMaxRecordChars + 1, file.c_str());
  return std::wstring(buffer.data());
}

// 32 lower-case hexadecimal digits: the only form a file's digest takes here.
bool IsMd5Text(const std::wstring& text) {
  if (text.size() != 32)
    return false;
  for (const wchar_t c : text) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')))
      return false;
  }
  return true;
}

}  // namespace

std::wstring SanitizeSettingValue(const std::wstring& value) {
  std::wstring out;
  out.reserve(value.size());
  for (const wchar_t c : value) {
    if (c >= 0x20)
      out += c;
  }
  return out;
}

std::wstring SettingsFile::DefaultPath() {
  const std::wstring folder = GetUserDataFolder();
  return folder.empty() ? std::wstring() : folder + L"tavrinorvik\\config.ini";
}

SettingsFile& SettingsFile::Instance() {
  // Thread-safe one-time creation; alive until the process ends.
  static SettingsFile* const instance = new SettingsFile(DefaultPath());
  return *instance;
}

std::wstring SettingsFile::FolderOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

SettingsFile::SettingsFile(const std::wstring& path) : path_(path), folder_(FolderOf(path)) {
  if (FileExists(path_)) {
    const std::wstring md5 = ReadKey(path_, L"md5");
    const std::wstring package = ReadKey(path_, L"path");
    {
      CXMutexLock hold(values_lock_);
      md5_ = md5;
      package_path_ = package;
    }
    // A stale record is cleared in the file; a valid one is kept as it is.
    StorePackageRecord(md5, package, false);
  } else {
    CreateUnicodeFile();
    WriteKey("md5", L"");
    WriteKey("path", L"");
  }
}

void SettingsFile::CreateUnicodeFile() {
  if (path_.empty())
    return;
  // The folder may not exist yet on a first run (the settings are written early in start-up).
  const auto slash = path_.find_last_of(L"\\/");
  if (slash != std::wstring::npos)
    MakeDirectories(path_.substr(0, slash));
  // A file that starts with the UTF-16 byte order mark is kept in UTF-16 by the profile
  // functions; without it they write the ANSI code page and lose every character outside it
  // (Chinese account names on a Western system).
  HANDLE file = ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  const unsigned char bom[] = {0xFF, 0xFE};
  DWORD written = 0;
  ::WriteFile(file, bom, sizeof(bom), &written, nullptr);
  ::CloseHandle(file);
}

void SettingsFile::WriteKey(const std::string& key, const std::wstring& value) {
  if (path_.empty())
    return;
  // The result is ignored: a failed write is silent.
  ::WritePrivateProfileStringW(kSection, Widen(key).c_str(), value.c_str(), path_.c_str());
}

void SettingsFile::Set(const std::string& key, const std::wstring& value) {
  const std::wstring clean = SanitizeSettingValue(value);
  {
    CXMutexLock hold(values_lock_);
    values_[key] = clean;
  }
  WriteKey(key, clean);
}

std::wstring SettingsFile::Get(const std::string& key) const {
  CXMutexLock hold(values_lock_);
  if (key == "md5")
    return md5_;
  if (key == "path")
    return package_path_;
  const auto it = values_.find(key);
  return it == values_.end() ? std::wstring() : it->second;
}

std::wstring SettingsFile::RecordedMd5() const {
  CXMutexLock hold(values_lock_);
  return md5_;
}

std::wstring SettingsFile::RecordedPath() const {
  CXMutexLock hold(values_lock_);
  return package_path_;
}

bool SettingsFile::StorePackageRecord(const std::wstring& md5, const std::wstring& path,
                                      bool write) {
  return StoreRecord(md5, path, write, true);
}

bool SettingsFile::StoreCheckedPackageRecord(const std::wstring& md5, const std::wstring& path,
                                             bool write) {
  return StoreRecord(md5, path, write, false);
}

bool SettingsFile::StoreRecord(const std::wstring& md5, const std::wstring& path, bool write,
                               bool hash) {
  CXMutexLock serialise(record_lock_);
  if (md5.empty() || path.empty())
    return false;
  // Any process of the user can write config.ini: a recorded path names a package only when it
  // lies directly in this folder and has a package's name. Anything else is never opened (not
  // even hashed) and clears the record. A text that is no digest (the "-" that clears a record)
  // matches no file: the file is not read for it.
  const bool placed = IsRecordedPackagePath(path, folder_);
  bool valid = false;
  if (placed && IsMd5Text(md5)) {
    try {
      valid = !hash || Utf8ToWide(Md5HexOfFile(path)) == md5;
    } catch (...) {
      return false;  // nothing cleared on an unexpected failure
    }
  }
  const std::wstring clean_path = SanitizeSettingValue(path);
  bool write_pair = false;
  std::wstring md5_text, path_text;
  {
    CXMutexLock hold(values_lock_);
    if (valid) {
      if (md5_ != md5 || package_path_ != clean_path) {
        md5_ = md5;
        package_path_ = clean_path;
        write_pair = write;
        md5_text = md5_;
        path_text = package_path_;
      }
    } else {
      write_pair = !md5_.empty() || !package_path_.empty();
      md5_.clear();
      package_path_.clear();
    }
  }
  if (write_pair) {
    WriteKey("md5", md5_text);
    WriteKey("path", path_text);
  }
  return valid;
}

}  // namespace tavrin
