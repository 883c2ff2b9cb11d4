// What the gateway says about the package: the record parsed from one package reply, the sizes
// assumed before (or instead of) the gateway's, and the order of the download addresses.
// Platform-free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

struct DownloadAddress {
  int32_t kind = 0;
  std::string url;
  uint32_t weight = 0;  // higher first
};

// Sizes in bytes until the gateway answers, and whenever it answers with a size of 0 (or less).
struct PackageSizes {
  int64_t package_size = 0;       // bytes of the download
  int64_t installation_size = 0;  // bytes needed on disk after installation
};
// 73 064 448 / 162 037 760 on 64-bit Windows, 57 401 344 / 132 968 448 on 32-bit Windows.
PackageSizes InitialPackageSizes(bool windows64);

// One parsed package reply. Members the reply left out stay empty or 0.
struct PackageReply {
  std::string software_code;  // stored; nothing reads it
  std::string version_code;
  int64_t package_size = 0;
  int64_t installation_size = 0;
  std::string md5;  // as the gateway writes it
  std::vector<DownloadAddress> addresses;
};

// Parses a package reply body: the strict envelope (raises Failure with "parse decrypt data
// error", "member not exist" or "request error"), then each optional member of the payload.
// "size" and "installationSize" are read from their string forms as decimal numbers (leading
// digits only); a result of 0 or below becomes the matching value of `initial`. A reply without a
// readable "installationSize" also gives the initial installation size (a reply without "size"
// gives a package size of 0).
PackageReply ParsePackageReply(const std::string& body, const PackageSizes& initial);

// Orders the addresses by weight, highest first; equal weights keep their order.
void SortAddressesByWeight(std::vector<DownloadAddress>* addresses);

}  // namespace tavrin
