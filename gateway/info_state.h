// The state shared by the package and the welcome information records. Platform-free.
#pragma once

#include <cstdint>

namespace tavrin {

// The state moves once, from pending to done or failed, and never back.
enum InfoState : int32_t {
  kInfoPending = 0,
  kInfoDone = 1,
  kInfoFailed = 2,
};

// Slot 0 of IPkgInfo and IServerInfo.
class IInfoState {
 public:
  // Callable from any thread without a lock.
  virtual int32_t GetState() = 0;

 protected:
  ~IInfoState() = default;
};

}  // namespace tavrin
