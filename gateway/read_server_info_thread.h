// The worker that asks the gateway about the distribution channel and fills a CServerInfo once.
#pragma once

#include <cstdint>
#include <string>

#include "core/support/thread.h"
#include "gateway/gateway_fetch.h"
#include "gateway/gateway_request.h"
#include "gateway/stop_signal.h"

namespace tavrin {

class CServerInfo;

struct ServerInfoRequestSetup {
  GatewayFetch fetch;  // empty: FetchGatewayBody
  GatewayEndpoints endpoints = DeploymentGatewayEndpoints();
};

class CReadServerInfoThread : public COstrelBasedThread {
 public:
  // Created suspended; the creator calls Resume(). `target` outlives the thread.
  CReadServerInfoThread(CServerInfo* target, ServerInfoRequestSetup setup);
  ~CReadServerInfoThread() override;

  // Reads the channel (ProcessSettings); an empty channel sends nothing and ends done with the
  // record empty. Otherwise the welcome request (at most three attempts on the gateway host),
  // the parse with the lenient envelope, Update; returns 0 with state 1, or 1 with state 2 on a
  // failure ("parse decrypt data error", "user cancel").
  int32_t Run() override;

  // Callable from any thread.
  void Stop();

  // The failure text that ended the run, empty after a success. Valid once the target's state
  // has left 0.
  const std::string& failure() const { return failure_; }

 private:
  CServerInfo* const target_;
  const ServerInfoRequestSetup setup_;
  CStopSignal stop_;
  std::string failure_;
};

}  // namespace tavrin
