// Whether and where the product is installed, and the product version of any program file.
#pragma once

#include <string>

#include "core/support/xmutex.h"

namespace tavrin {

// The product's uninstall entry under HKEY_LOCAL_MACHINE (read without asking for the 64-bit
// view).
inline constexpr wchar_t kProductUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"{5C3F0E21-9A7B-4D62-B1E8-3A7C9D04F6B1}_is1";

class IAppInfo {
 public:
  // Reads both fields again; false only when something failed unexpectedly.
  virtual bool Refresh() = 0;
  // The installed program's path; empty when the product is not installed.
  virtual std::wstring GetAppPath() = 0;
  // Its "ProductVersion"; empty when not installed or unreadable.
  virtual std::wstring GetAppVersion() = 0;
  // The "ProductVersion" of a file's version resource (first translation); an empty path means
  // the running program's own file. Empty on any failure.
  virtual std::wstring GetFileProductVersion(const std::wstring& path) = 0;

 protected:
  ~IAppInfo() = default;
};

class CAppInfo : public IAppInfo {
 public:
  // The process-wide object; the first call runs Refresh. Callable from any thread.
  static CAppInfo& Instance();

  CAppInfo() = default;
  virtual ~CAppInfo() = default;
  CAppInfo(const CAppInfo&) = delete;
  CAppInfo& operator=(const CAppInfo&) = delete;

  bool Refresh() override;
  std::wstring GetAppPath() override;
  std::wstring GetAppVersion() override;
  std::wstring GetFileProductVersion(const std::wstring& path) override;

 private:
  CXMutex lock_;  // guards the two fields (the downloader reads them from its thread)
  std::wstring app_path_;
  std::wstring app_version_;
};

}  // namespace tavrin
