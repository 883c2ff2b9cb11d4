// The proxy a client goes through, and the reading of a platform proxy list text such as
// "http=p2:2;https=p1:1". Platform-free.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

struct ProxySetting {
  int32_t kind = 0;  // 0 direct, 1 HTTP proxy with CONNECT; anything else is refused
  std::string host;  // host name or dotted address
  int32_t port = 0;
};

// Reads `list` (UTF-8) entry by entry, split at ";": scheme before the first "=" (none: empty),
// host up to the first ":" after it, port after that ":" (decimal, 0 when missing). An entry with
// an empty host is skipped; an entry whose scheme is exactly "http" or empty sets kind 1, host and
// port, so the last such entry wins. Other entries (https, ftp, socks, "HTTP") change nothing.
void ApplyProxyList(const std::string& list, ProxySetting* setting);

}  // namespace tavrin
