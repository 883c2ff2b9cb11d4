/*
 * Implements the welcome record and its process-wide slot. The plain accessors return pointers
 * into the strings without locking and rely on the reader thread having finished Update before
 * Publish. CopySettled checks the state and then copies under the lock. GetServerInfo and
 * ShutdownServerInfo go through one static InfoHolder, as the package record does.
 */
#include "gateway/server_info.h"

#include <memory>

#include "gateway/info_holder.h"
#include "gateway/read_server_info_thread.h"

namespace tavrin {
namespace {

InfoHolder<CServerInfo, CReadServerInfoThread>& Holder() {
  static InfoHolder<CServerInfo, CReadServerInfoThread> holder;  // made once, thread-safely
  return holder;
}

}  // namespace

int32_t CServerInfo::GetState() {
  return state_.load();
}

const char* CServerInfo::GetWelcomeUrl() {
  return welcome_url_.c_str();
}

const char* CServerInfo::GetAdvertisingAccountName() {
  return advertising_account_name_.c_str();
}

bool CServerInfo::IsFennickOcpc() {
  return fennick_ocpc_;
}

const char* CServerInfo::GetAppId() {
  return app_id_.c_str();
}

const char* CServerInfo::GetAppName() {
  return app_name_.c_str();
}

void CServerInfo::ClearWelcomeUrl() {
  CXMutexLock hold(lock_);
  welcome_url_.clear();
}

bool CServerInfo::CopySettled(WelcomeReply* out) {
  // The state never returns to pending, so checking it before taking the lock cannot go stale; a
  // null `out` also returns false.
  if (!out || state_.load() == kInfoPending)
    return false;
  // The lock keeps this copy from interleaving with Update or ClearWelcomeUrl on another thread.
  CXMutexLock hold(lock_);
  out->app_id = app_id_;
  out->app_name = app_name_;
  out->fennick_ocpc = fennick_ocpc_;
  out->welcome_url = welcome_url_;
  out->advertising_account_name = advertising_account_name_;
  return true;
}

void CServerInfo::Update(const WelcomeReply& reply) {
  CXMutexLock hold(lock_);
  app_id_ = reply.app_id;
  app_name_ = reply.app_name;
  fennick_ocpc_ = reply.fennick_ocpc;
  welcome_url_ = reply.welcome_url;
  advertising_account_name_ = reply.advertising_account_name;
}

void CServerInfo::Publish(InfoState state) {
  int32_t pending = kInfoPending;
  // Only the first call moves the state; any later one finds it no longer pending and changes
  // nothing.
  state_.compare_exchange_strong(pending, state);
}

IServerInfo* GetServerInfo() {
  return Holder().Get([] { return std::make_unique<CServerInfo>(); },
                      [](CServerInfo* record) {
                        // A default setup means FetchGatewayBody and the deployment endpoints.
                        return std::make_unique<CReadServerInfoThread>(record,
                                                                       ServerInfoRequestSetup());
                      });
}

bool ShutdownServerInfo() {
  return Holder().Shutdown();
}

}  // namespace tavrin
