// The network check report: a client that reached its server only after leaving the plain path
// (a discovered proxy, or the own DNS query) hands over what worked. The values are stored into
// ProcessSettings for every later client, and the first note of each kind in a process sends one
// "vNetworkCheck" event. Callable from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// A client connected after proxy rotation: stores proxy kind, host and port; the first call per
// process reports network_type "网络代理".
void ReportProxyUse(int32_t kind, const std::string& host, int32_t port);
// A client resolved its host only through the own DNS query: stores resolver mode and server;
// the first call per process reports network_type "DNS解析".
void ReportResolverUse(int32_t mode, const std::string& server);

// Tests: forget that the events were sent.
void ResetNetworkCheckForTesting();

}  // namespace tavrin
