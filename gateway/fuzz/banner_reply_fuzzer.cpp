// The installer configuration reply that names the animated banner's picture, as the banner
// thread receives it from the network: reading it never raises, and an address it yields is
// either refused or split into a request target that cannot break the picture request apart
// (a host and a path without blanks or control bytes, the path rooted, a port in 1..65535).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/banner_address.h"

namespace {

bool HasBlankOrControl(const std::string& text) {
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f)
      return true;
  }
  return false;
}

void CheckSplit(const std::string& address) {
  tavrin::PictureAddress split;
  split.host = "untouched";
  if (!tavrin::SplitPictureAddress(address, &split)) {
    if (split.host != "untouched")
      std::abort();  // a refused address leaves the output as it was
    return;
  }
  if (split.port == 0 || split.path.empty() || split.path[0] != '/' ||
      HasBlankOrControl(split.host) || HasBlankOrControl(split.path)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The whole input as a reply (JSON or anything else), and as an address on its own so that the
  // splitter is reached without the fuzzer having to build a JSON envelope first.
  CheckSplit(tavrin::ParseBannerAddress(bytes));
  CheckSplit(bytes);
  return 0;
}
