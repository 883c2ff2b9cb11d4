// config.ini, the settings file the installer leaves for the product: section "General" in
// <user data folder>\tavrinorvik\config.ini. Every key is written at once, one write per key.
// It also keeps the installer's record of the last completely downloaded package ("md5" and
// "path"), which later runs reuse.
#pragma once

#include <map>
#include <string>

#include "core/support/xmutex.h"

namespace tavrin {

class SettingsFile {
 public:
  // The process-wide object, created on first use (creation reads and checks the package record,
  // or creates the file with an empty one). Callable from any thread.
  static SettingsFile& Instance();

  // A settings file at an explicit path (tests; the process-wide one uses the fixed path).
  explicit SettingsFile(const std::wstring& path);
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  // Stores `value` under `key` in memory and writes it into the file at once. Line breaks are
  // removed first: values come partly from the network and a line break would add keys the
  // product reads. "md5" and "path" go through StorePackageRecord instead.
  void Set(const std::string& key, const std::wstring& value);
  // The last value set (or, for "md5"/"path", the recorded package); empty when none.
  std::wstring Get(const std::string& key) const;

  // Records a verified package. Valid when both texts are not empty, `path` is a package file
  // directly in this file's folder (IsRecordedPackagePath) and the MD5 of the file at `path`
  // (computed now, lower case) equals `md5` exactly. A valid pair that differs from the
  // stored one replaces it and is written when `write` is set. A pair with an empty text is
  // refused and changes nothing. Any other invalid pair clears the record and writes it empty
  // when it was not. Returns whether the pair is valid. Callable from any thread.
  bool StorePackageRecord(const std::wstring& md5, const std::wstring& path, bool write);
  // The same record for a package whose digest the caller has just computed and found equal to
  // `md5`, through a handle that still keeps everyone else from writing, renaming or deleting
  // the file: the path rules and the writing are those of StorePackageRecord, and the file is
  // not hashed a second time.
  bool StoreCheckedPackageRecord(const std::wstring& md5, const std::wstring& path, bool write);
  // The recorded package (empty texts when none).
  std::wstring RecordedMd5() const;
  std::wstring RecordedPath() const;

  const std::wstring& path() const { return path_; }

  // The fixed location: GetUserDataFolder() + "tavrinorvik\config.ini" (empty without a user
  // data folder).
  static std::wstring DefaultPath();

 private:
  void WriteKey(const std::string& key, const std::wstring& value);
  // Makes the folder and an empty UTF-16 file, so that every value keeps all its characters.
  void CreateUnicodeFile();

  static std::wstring FolderOf(const std::wstring& path);
  // StorePackageRecord; `hash` false takes `md5` as the file's digest.
  bool StoreRecord(const std::wstring& md5, const std::wstring& path, bool write, bool hash);

  const std::wstring path_;
  const std::wstring folder_;  // path_'s folder with its trailing backslash: the package folder
  // Serialises StorePackageRecord as a whole (the address query thread and the progress tick may
  // both record); hashing happens under it.
  CXMutex record_lock_;
  // Guards values_, md5_ and package_path_; held only to copy or store them.
  mutable CXMutex values_lock_;
  std::map<std::string, std::wstring> values_;
  std::wstring md5_;
  std::wstring package_path_;
};

// Removes carriage returns and line feeds (and other control characters below 0x20) from a value
// that is written into the INI file.
std::wstring SanitizeSettingValue(const std::wstring& value);

}  // namespace tavrin
