/*
 * Scans a proxy list and keeps the last plain HTTP entry. For "http=p2:2;https=p1:1" the setting
 * becomes kind 1, host p2, port 2.
 */
#include "net/proxy_list.h"

#include "core/support/text_util.h"

namespace tavrin {

void ApplyProxyList(const std::string& list, ProxySetting* setting) {
  for (const std::string& entry : SplitAny(list, ";")) {
    const size_t equals = entry.find('=');
    const std::string scheme = equals == std::string::npos ? std::string() : entry.substr(0, equals);
    const std::string rest = equals == std::string::npos ? entry : entry.substr(equals + 1);
    const size_t colon = rest.find(':');
    const std::string host = rest.substr(0, colon);
    // A port beyond 32 bits is cut by the cast to int32_t.
    const int32_t port =
        colon == std::string::npos ? 0 : static_cast<int32_t>(ParseInt64(rest.substr(colon + 1)));
    if (host.empty())
      continue;
    if (scheme == "http" || scheme.empty()) {
      setting->kind = 1;
      setting->host = host;
      setting->port = port;
    }
  }
}

}  // namespace tavrin
