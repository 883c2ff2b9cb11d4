/*
 * Gathers the process-wide inputs the downloader needs and creates it from them.
 * ProcessDownloadSources collects the package info callback, the app info and settings singletons,
 * the package folder, this executable's path, the probe hosts, the fallback address and the parsed
 * publisher keys. CreateDownloader passes these to the overload that takes DownloadSources and
 * turns any std::exception into a null result.
 */
#include "net/download_sources.h"

#include <windows.h>

#include <vector>

#include "core/store/app_info.h"
#include "core/store/settings_file.h"
#include "core/support/failure.h"
#include "core/support/folders.h"
#include "core/support/system_info.h"
#include "deployment/values.h"
#include "gateway/pkg_info.h"
#include "net/downloader.h"

namespace tavrin {
namespace {

constexpr DWORD kModulePathLimit = 32768;  // characters, the longest path Windows accepts

std::wstring OwnModulePath() {
  std::vector<wchar_t> buffer(kModulePathLimit, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), kModulePathLimit);
  // A length equal to the limit means the path was cut short, so an empty path is returned instead
  // of a truncated one.
  if (length == 0 || length >= kModulePathLimit)
    return std::wstring();
  return std::wstring(buffer.data(), length);
}

}  // namespace

std::string FallbackPackageAddress(const std::string& cdn_host, bool windows64) {
  return "https://" + cdn_host + (windows64 ? kFallbackPackagePath64 : kFallbackPackagePath32);
}

bool DeploymentPublisherKeys(std::vector<PublisherKey>* keys) {
  return ParsePublisherKeys(deployment::kPublisherKeys, keys);
}

DownloadSources ProcessDownloadSources() {
  DownloadSources sources;
  // A callback, so the package info is fetched when the downloader asks for it, not now.
  sources.pkg_info = [] { return GetPkgInfo(); };
  sources.app_info = &CAppInfo::Instance();
  sources.settings = &SettingsFile::Instance();
  const std::wstring data_folder = GetUserDataFolder();
  // Without a data folder, the package folder stays empty.
  if (!data_folder.empty())
    sources.package_folder = data_folder + L"tavrinorvik\\";
  sources.own_module_path = OwnModulePath();
  sources.probe_hosts = {deployment::kSupportHost, deployment::kGatewayAddress};
  sources.fallback_address = FallbackPackageAddress(deployment::kCdnHost, IsWindows64());
  // Malformed keys throw here; CreateDownloader turns the throw into a null downloader.
  if (!DeploymentPublisherKeys(&sources.publisher_keys))
    throw Failure("publisher keys malformed");
  return sources;
}

IDownloader* CreateDownloader() {
  try {
    return CreateDownloader(ProcessDownloadSources());
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace tavrin
