// Stand-ins for what the downloader and its address query read from the rest of the installer:
// the package information, the installed product and file versions, and a receiver of the
// query's result. Thread-safe where the code under test reads them from its threads.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/store/app_info.h"
#include "gateway/pkg_info.h"
#include "net/query_url_info_thread.h"

namespace tavrin::testing {

class FakePkgInfo : public IPkgInfo {
 public:
  FakePkgInfo(int32_t state, std::vector<std::string> urls, std::string version = "",
              std::string md5 = "")
      : state_(state), urls_(std::move(urls)), version_(std::move(version)), md5_(std::move(md5)) {}

  void set_state(int32_t state) { state_ = state; }

  int32_t GetState() override { return state_.load(); }
  int64_t GetPackageSize() override { return 73064448; }
  int64_t GetInstallationSize() override { return 162037760; }
  const char* GetVersionCode() override { return version_.empty() ? nullptr : version_.c_str(); }
  int32_t GetDownloadUrlCount() override { return static_cast<int32_t>(urls_.size()); }
  const char* GetDownloadUrl(int32_t index) override {
    const auto at = static_cast<uint32_t>(index);
    return at < urls_.size() ? urls_[at].c_str() : nullptr;
  }
  const char* GetMd5() override { return md5_.empty() ? nullptr : md5_.c_str(); }
  void Reset() override {}

 private:
  std::atomic<int32_t> state_;
  const std::vector<std::string> urls_;
  const std::string version_;
  const std::string md5_;
};

class FakeAppInfo : public IAppInfo {
 public:
  bool Refresh() override { return true; }
  std::wstring GetAppPath() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return app_path_;
  }
  std::wstring GetAppVersion() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return app_version_;
  }
  // An empty path is the installer's own file.
  std::wstring GetFileProductVersion(const std::wstring& path) override {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = file_versions_.find(path);
    return it == file_versions_.end() ? std::wstring() : it->second;
  }

  void set_installed(const std::wstring& path, const std::wstring& version) {
    std::lock_guard<std::mutex> hold(mutex_);
    app_path_ = path;
    app_version_ = version;
  }
  void set_file_version(const std::wstring& path, const std::wstring& version) {
    std::lock_guard<std::mutex> hold(mutex_);
    file_versions_[path] = version;
  }

 private:
  std::mutex mutex_;
  std::wstring app_path_;
  std::wstring app_version_;
  std::map<std::wstring, std::wstring> file_versions_;
};

// Keeps a copy of the query's result.
class RecordingReceiver : public IUrlInfoReceiver {
 public:
  bool OnUrlInfo(const UrlInfo& result) override {
    std::lock_guard<std::mutex> hold(mutex_);
    result_ = result;
    ++calls_;
    return !result.addresses.empty();
  }
  UrlInfo result() {
    std::lock_guard<std::mutex> hold(mutex_);
    return result_;
  }
  int calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  UrlInfo result_;
  int calls_ = 0;
};

// A fresh, empty folder for one test under the build folder (C:\build\test-tmp\<name>\).
inline std::wstring FreshTestFolder(const std::wstring& name) {
  const std::wstring root = L"C:\\build\\test-tmp\\";
  ::CreateDirectoryW(root.c_str(), nullptr);
  const std::wstring folder = root + name + L"\\";
  // Empty it: delete the files a previous run left (one level; the tests make no subfolders).
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        ::DeleteFileW((folder + found.cFileName).c_str());
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

}  // namespace tavrin::testing
