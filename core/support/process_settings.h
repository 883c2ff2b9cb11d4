// The one process-wide record that several subsystems share: layout scale and display ratio,
// proxy and resolver settings, distribution channel. Users lock it, copy or store fields and
// unlock; nobody holds the lock during input or output.
#pragma once

#include <cstdint>
#include <string>

#include "core/support/xmutex.h"

namespace tavrin {

class ProcessSettings {
 public:
  // The process-wide record, created on first use (start-up creates it right after the
  // single-instance test). Callable from any thread.
  static ProcessSettings& Instance();
  // Destroys the record at the very end of the entry point; a later Instance() makes a new one.
  static void DestroyInstance();

  CXMutex& lock() { return lock_; }

  // Guarded by lock(): every read and write.
  double layout_scale = 1.0;   // factor applied to every design size of the windows
  double display_ratio = 1.0;  // the display's scaling ratio
  int32_t proxy_kind = 0;      // 0 direct, 1 HTTP proxy with CONNECT
  std::string proxy_host;      // host name or dotted address
  int32_t proxy_port = 0;
  int32_t resolver_mode = 0;   // 0 system resolver, 1 own DNS query
  std::string resolver_server; // dotted IPv4 address of the DNS server for mode 1
  std::string channel;         // distribution channel, at most 8 characters

 private:
  ProcessSettings() = default;
  ~ProcessSettings() = default;
  ProcessSettings(const ProcessSettings&) = delete;
  ProcessSettings& operator=(const ProcessSettings&) = delete;

  CXMutex lock_;
};

// Copies one field under the record's lock.
template <typename F>
auto WithProcessSettings(F&& f) {
  ProcessSettings& settings = ProcessSettings::Instance();
  CXMutexLock hold(settings.lock());
  return f(settings);
}

}  // namespace tavrin
