// Where the deployment's gateway is, and the real gateway attempt over our HTTP client.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/gateway_request.h"

namespace tavrin {

// The gateway host and address of the deployment (deployment/values.h), port 80.
GatewayEndpoints DeploymentGatewayEndpoints();

// One gateway attempt (a GatewayFetch): a new CTCPHttp for `host`:`port` with the gateway's send
// and receive time-outs, GET `path` with `host` as the Host header, the body of a "200" reply.
// Every failure inside (resolution, connect, send, receive, another status) gives the empty
// text; nothing is raised. Each attempt opens and closes its own socket. Called on a gateway
// thread; blocks for at most the time-outs plus the connect time.
std::string FetchGatewayBody(const std::string& host, uint16_t port, const std::string& path);

}  // namespace tavrin
