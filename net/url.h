// Splitting a download address into host, port and path. Platform-free apart from ParseUrl,
// which also reports a failed split.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

struct UrlParts {
  std::string host;
  uint16_t port = 80;
  std::string path;  // starts with "/"; a query string stays in it
};

// Splits at "/" (empty pieces dropped): fewer than 3 pieces raises Failure("invalid url"). The
// second piece split at ":" gives host and port (decimal, leading blanks skipped, trailing text
// ignored, kept to 16 bits; 80 without a port); more than one ":" raises Failure("invalid host").
// The path is "/" + the remaining pieces joined with "/". The scheme is not read: "https://" is
// fetched as plain HTTP. A host or path that is not IsRequestTargetSafe (a blank, CR, LF or
// another control character) raises Failure("invalid url").
UrlParts SplitUrl(const std::string& url);

// SplitUrl for the download side: a failed split reports "vSoftDownloadError" (error_status
// "初始化失败") and raises Failure("init url failed"). Callable from any thread.
UrlParts ParseUrl(const std::string& url);

}  // namespace tavrin
