// Drives the download side's readers of network bytes: the reply head of a ranged GET (judged at
// every length, as receive calls would deliver it), and the header lines of a HEAD reply for the
// offered file name and a redirect. Nothing here may crash, and no offered name that passes the
// check may leave the package folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/support/text_util.h"
#include "net/download_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const int64_t position = size > 0 ? data[0] * 4099 : 0;
  for (size_t n = 0; n <= size; n += 1 + n / 4) {
    const tavrin::ReplyHead head = tavrin::ScanReplyHead(bytes, n, position);
    if (head.kind == tavrin::ReplyHeadKind::kData && (head.body_offset > n || head.skip < 0))
      std::abort();
  }
  const std::vector<std::string> lines = tavrin::SplitAny(std::string(bytes, size), "\r\n");
  const std::string offered = tavrin::DispositionFileName(lines);
  const std::wstring wide(offered.begin(), offered.end());  // bytes as characters
  if (tavrin::IsBarePackageFileName(wide) &&
      (wide.find_first_of(L"\\/:") != std::wstring::npos || wide == L".." || wide == L"."))
    std::abort();
  std::string target;
  tavrin::RedirectTarget(lines, "127.20.0.3", 80, &target);
  return 0;
}
