/*
 * Supplies the deployment's gateway location and the real network attempt behind the GatewayFetch
 * seam. Each call creates its own client, sends one GET and reads the body only for status "200".
 * It logs one support line with the status, the elapsed milliseconds and the body size. Any
 * std::exception becomes an empty body.
 */
#include "gateway/gateway_fetch.h"

#include <windows.h>
#include <mmsystem.h>

#include <deployment/values.h>

#include <exception>
#include <string_view>

#include "core/support/support_log.h"
#include "gateway/gateway_request.h"
#include "net/http_reply.h"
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
  const DWORD started = ::timeGetTime();
  // Declared outside the try block so the failure line can still name a status received before
  // reading the body failed.
  std::string status;
  try {
    CTCPHttp client(host, port);
    client.SetSendTimeout(kGatewaySendTimeoutMs);
    client.SetReceiveTimeout(kGatewayReceiveTimeoutMs);
    // As GetBody, keeping the status for the support log.
    const ReplyHeader reply = client.Get(host, path);
    status = reply.status.empty() ? "no status" : reply.status;
    std::string body;
    if (reply.status == "200")
      body = ReadReplyBody(client, reply.content_length);
    // Unsigned subtraction of timeGetTime values stays right across the counter's wrap. The
    // temporary string behind c_str() lives until the end of the full expression, so it is valid
    // during the call.
    SupportLog("gateway", "GET http://%s:%u%s: status %s, %lu ms, %s", host.c_str(),
               static_cast<unsigned>(port), path.c_str(), status.c_str(),
               static_cast<unsigned long>(::timeGetTime() - started),
               body.empty() ? "no body" : (std::to_string(body.size()) + " bytes").c_str());
    return body;
  } catch (const std::exception& error) {
    SupportLog("gateway", "GET http://%s:%u%s: status %s, %lu ms, failed: %s", host.c_str(),
               static_cast<unsigned>(port), path.c_str(),
               status.empty() ? "none" : status.c_str(),
               static_cast<unsigned long>(::timeGetTime() - started), error.what());
    return std::string();
  }
}

}  // namespace tavrin
