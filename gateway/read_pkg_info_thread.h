// The worker that asks the gateway for the package information and fills a CPkgInfo once.
#pragma once

#include <cstdint>
#include <string>

#include "core/support/thread.h"
#include "gateway/gateway_fetch.h"
#include "gateway/gateway_request.h"
#include "gateway/stop_signal.h"

namespace tavrin {

class CPkgInfo;
class IAppInfo;

// Everything the package request needs besides its target; tests replace any part.
struct PkgInfoRequestSetup {
  GatewayFetch fetch;  // empty: FetchGatewayBody
  GatewayEndpoints endpoints = DeploymentGatewayEndpoints();
  // The installed product whose version is sent; null: CAppInfo::Instance(), asked on the
  // worker thread (its first use reads the registry and a version resource).
  IAppInfo* app_info = nullptr;
  bool windows64 = false;  // the system kind sent, and the size fallbacks of the reply
};

class CReadPkgInfoThread : public COstrelBasedThread {
 public:
  // Created suspended (COstrelBasedThread); the creator calls Resume(). `target` outlives the
  // thread.
  CReadPkgInfoThread(CPkgInfo* target, PkgInfoRequestSetup setup);
  // Stops the request and waits for the thread.
  ~CReadPkgInfoThread() override;

  // The package request of the gateway (it retries until a body arrives or a stop), the strict
  // envelope, the parse, Update and state 1; returns 0. Any failure: state 2, returns 1.
  int32_t Run() override;

  // Asks the request to end with "user cancel". Callable from any thread.
  void Stop();

  // The failure text that ended the run ("user cancel", "member not exist" ...), empty after a
  // success. Valid once the target's state has left 0.
  const std::string& failure() const { return failure_; }

 private:
  CPkgInfo* const target_;
  const PkgInfoRequestSetup setup_;
  CStopSignal stop_;
  std::string failure_;  // written by the thread before it publishes the state
};

}  // namespace tavrin
