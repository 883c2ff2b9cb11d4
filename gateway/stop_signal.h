// The stop request of a gateway thread: a flag for the request loop's checks and an event that
// cuts its pauses short.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "gateway/gateway_request.h"

namespace tavrin {

class CStopSignal : public IGatewayControl {
 public:
  CStopSignal();
  ~CStopSignal();
  CStopSignal(const CStopSignal&) = delete;
  CStopSignal& operator=(const CStopSignal&) = delete;

  // Callable from any thread, more than once.
  void Request();

  // IGatewayControl, called on the gateway thread.
  bool StopRequested() override;
  void Pause(uint32_t milliseconds) override;

 private:
  std::atomic<bool> requested_{false};
  HANDLE event_ = nullptr;  // manual reset; null when it could not be made (pauses then sleep)
};

}  // namespace tavrin
