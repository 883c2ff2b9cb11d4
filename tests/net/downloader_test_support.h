// What the downloader tests share: the sources a test downloader reads, polling it the way the
// progress tick does, and reading the settings file it records into.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "net/download_sources.h"
#include "net/downloader.h"
#include "tests/net/download_fakes.h"

namespace tavrin::testing {

// The sources of a downloader under test: `info` for the package information, a package folder
// of the test's own, and the installer's file in a user's Downloads folder.
inline DownloadSources TestDownloadSources(FakePkgInfo* info,
                                           IAppInfo* app,
                                           SettingsFile* settings,
                                           const std::wstring& package_folder,
                                           const std::string& fallback_address) {
  DownloadSources sources;
  sources.pkg_info = [info] { return info; };
  sources.app_info = app;
  sources.settings = settings;
  sources.package_folder = package_folder;
  sources.own_module_path = L"C:\\Users\\u\\Downloads\\TavrinOrvikSetup.exe";
  sources.fallback_address = fallback_address;
  return sources;
}

// Polls every 50 ms (as the progress tick does) until the state is no longer "running" or
// `seconds` have passed; the last state.
inline int32_t PollUntilSettled(IDownloader* downloader, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int32_t state = downloader->Poll();
  while (state == kDownloaderRunning && std::chrono::steady_clock::now() < until) {
    ::Sleep(50);
    state = downloader->Poll();
  }
  return state;
}

// A value of section "General" of a settings file; empty when missing.
inline std::wstring ReadGeneral(const std::wstring& file, const wchar_t* key) {
  wchar_t buffer[1024] = {};
  ::GetPrivateProfileStringW(L"General", key, L"", buffer, 1024, file.c_str());
  return buffer;
}

}  // namespace tavrin::testing
