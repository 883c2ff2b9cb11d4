// What the downloader and its address query read from the rest of the installer: the package
// information, the installed product and file versions, the package record, the package folder,
// the installer's own file, the network probe hosts and the fallback package address. The
// process-wide objects are the default; tests hand in their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/publisher_pin.h"

namespace tavrin {

class IAppInfo;
class IPkgInfo;
class SettingsFile;

// The paths of the fixed fallback package addresses on the maker's CDN.
inline constexpr char kFallbackPackagePath64[] =
    "/application/soft_package/pc/52806034/software/64bit/install.exe";
inline constexpr char kFallbackPackagePath32[] =
    "/application/soft_package/pc/52806034/software/32bit/install.exe";

struct DownloadSources {
  // The package information, or null when there is none. Called on the address query thread and
  // the page's threads; the object it returns must outlive the downloader.
  std::function<IPkgInfo*()> pkg_info;
  // Installed product and "ProductVersion" of files; must outlive the downloader.
  IAppInfo* app_info = nullptr;
  // Holds the package record; must outlive the downloader.
  SettingsFile* settings = nullptr;
  // Folder of the package file, with a trailing backslash; created when missing.
  std::wstring package_folder;
  // Full path of the installer's own file (its name and version name the package).
  std::wstring own_module_path;
  // Hosts tried in order by the network probe while the package information is pending.
  std::vector<std::string> probe_hosts;
  uint16_t probe_port = 80;
  // The fixed package address asked when the package information gives none ("https://" +
  // CDN host + the path for this system's bitness).
  std::string fallback_address;
  // The publishers whose packages may run. Empty: the package is checked by its MD5 only;
  // otherwise a downloaded or reused package must also carry a valid signature by one of them.
  std::vector<PublisherKey> publisher_keys;
};

// The process-wide objects: GetPkgInfo, CAppInfo::Instance, SettingsFile::Instance, the user
// data folder + "tavrinorvik\", this module's path, the support host and the gateway address as
// probe hosts, the fallback address for this system and the deployment's publisher keys.
// Raises when the deployment's publisher keys are malformed. Called on the page's thread.
DownloadSources ProcessDownloadSources();

// "https://" + `cdn_host` + the fallback path for 64-bit or 32-bit Windows.
std::string FallbackPackageAddress(const std::string& cdn_host, bool windows64);

// The deployment's publisher keys; false when they are malformed (the installer must not start).
bool DeploymentPublisherKeys(std::vector<PublisherKey>* keys);

}  // namespace tavrin
