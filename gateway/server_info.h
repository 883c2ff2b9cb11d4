// The welcome information: what the gateway says about this installer's distribution channel
// (welcome page, advertising account, conversion-report setting, application name). One
// process-wide record, filled once by CReadServerInfoThread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/support/xmutex.h"
#include "gateway/info_state.h"
#include "gateway/welcome_reply.h"

namespace tavrin {

// The accessors take no lock and return texts inside the record (never null, empty when the
// gateway gave none). Readers use them once the state has left 0: the only writer is the
// reader thread, before it publishes the state.
class IServerInfo : public IInfoState {
 public:
  virtual const char* GetWelcomeUrl() = 0;
  virtual const char* GetAdvertisingAccountName() = 0;
  virtual bool IsFennickOcpc() = 0;
  virtual const char* GetAppId() = 0;
  virtual const char* GetAppName() = 0;
  // Empties the welcome URL. Called on the window thread after the state has left 0.
  virtual void ClearWelcomeUrl() = 0;
  // A copy of the five fields taken under the lock, once the state has left 0; false (and `out`
  // untouched) while the reader thread may still be writing them. Callable from any thread.
  virtual bool CopySettled(WelcomeReply* out) = 0;

 protected:
  ~IServerInfo() = default;
};

class CServerInfo : public IServerInfo {
 public:
  CServerInfo() = default;
  virtual ~CServerInfo() = default;
  CServerInfo(const CServerInfo&) = delete;
  CServerInfo& operator=(const CServerInfo&) = delete;

  int32_t GetState() override;
  const char* GetWelcomeUrl() override;
  const char* GetAdvertisingAccountName() override;
  bool IsFennickOcpc() override;
  const char* GetAppId() override;
  const char* GetAppName() override;
  void ClearWelcomeUrl() override;
  bool CopySettled(WelcomeReply* out) override;

  // Called by the reader thread: copies the five fields in under the lock.
  void Update(const WelcomeReply& reply);
  // Called by the reader thread once it is done (kInfoDone) or has failed (kInfoFailed). Only
  // the first call counts.
  void Publish(InfoState state);

 private:
  std::atomic<int32_t> state_{kInfoPending};
  CXMutex lock_;  // taken by the writer and by CopySettled
  std::string app_id_;
  std::string app_name_;
  bool fennick_ocpc_ = false;
  std::string welcome_url_;
  std::string advertising_account_name_;
};

// The process-wide record. The first call creates it and starts its reader thread; later calls
// return the same record. Null when the thread cannot be created (the next call tries again).
// Callable from any thread; creation happens once.
IServerInfo* GetServerInfo();

// Called once by start-up as the process ends; the same rules as ShutdownPkgInfo.
bool ShutdownServerInfo();

}  // namespace tavrin
