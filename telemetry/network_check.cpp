#include "telemetry/network_check.h"

#include "core/support/process_settings.h"
#include "telemetry/logger_server.h"

namespace tavrin {
namespace {

// Guarded by the ProcessSettings lock.
bool g_proxy_reported = false;
bool g_resolver_reported = false;

// Sent after the settings lock is released: no code path holds two locks at once, and the
// one-time flag was already claimed under the lock.
void SendNetworkCheck(const char* network_type, int32_t kind, const std::string& host) {
  ILoggerServer& logger = LoggerServer();
  logger.ClearProperties();
  logger.SetStringProperty("network_type", network_type);
  logger.SetIntProperty("conn_type", kind);
  logger.SetStringProperty("host_name", host);
  logger.SendEvent("vNetworkCheck");
}

}  // namespace

void ReportProxyUse(int32_t kind, const std::string& host, int32_t port) {
  const bool first = WithProcessSettings([&](ProcessSettings& settings) {
    const bool was_reported = g_proxy_reported;
    g_proxy_reported = true;
    settings.proxy_kind = kind;
    settings.proxy_host = host;
    settings.proxy_port = port;
    return !was_reported;
  });
  if (first)
    SendNetworkCheck("网络代理", kind, host);
}

void ReportResolverUse(int32_t mode, const std::string& server) {
  const bool first = WithProcessSettings([&](ProcessSettings& settings) {
    const bool was_reported = g_resolver_reported;
    g_resolver_reported = true;
    settings.resolver_mode = mode;
    settings.resolver_server = server;
    return !was_reported;
  });
  if (first)
    SendNetworkCheck("DNS解析", mode, server);
}

void ResetNetworkCheckForTesting() {
  WithProcessSettings([](ProcessSettings&) {
    g_proxy_reported = false;
    g_resolver_reported = false;
  });
}

}  // namespace tavrin
