#include "gateway/gateway_fetch.h"

#include <deployment/values.h>

#include <exception>
#include <string_view>

#include "gateway/gateway_request.h"
#include "net/tcp_http.h"
#include "telemetry/analytics_host.h"

namespace tavrin {

// The gateway and the analytics library must know this installer by the same id.
static_assert(std::string_view(kGatewayApplicationId) == std::string_view(kApplicationId));

GatewayEndpoints DeploymentGatewayEndpoints() {
  GatewayEndpoints endpoints;
  endpoints.host = deployment::kGatewayHost;
  endpoints.address = deployment::kGatewayAddress;
  endpoints.port = kGatewayPort;
  return endpoints;
}

std::string FetchGatewayBody(const std::string& host, uint16_t port, const std::string& path) {
  try {
    CTCPHttp client(host, port);
    client.SetSendTimeout(kGatewaySendTimeoutMs);
    client.SetReceiveTimeout(kGatewayReceiveTimeoutMs);
    return client.GetBody(host, path);
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace tavrin
