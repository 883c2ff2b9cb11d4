// The background sender of Zav.dll: one thread per process that empties the spool into the
// collector. Woken by every commit; after a failed pass it waits (1 s, doubling, at most 30 s)
// before trying again unless a flush is asked for.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "components/zav/signer.h"
#include "components/zav/spool.h"

namespace zav {

class Sender {
 public:
  Sender() = default;
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Starts the thread for `spool` and `signer` (which outlive every thread) unless one runs.
  // Nothing is sent before the first Wake or Flush: by then the library is configured (host,
  // key), and that pass also delivers what earlier runs left. The thread holds a reference on
  // this module so that the library cannot be unloaded under it. Callable from any thread.
  void Start(Spool* spool, BatchSigner* signer);
  // Asks for a pass soon (after a commit).
  void Wake();
  // Asks for a pass and waits until a pass that began after this call has ended, at most
  // `timeout_ms`. True when that pass left the spool empty.
  bool Flush(DWORD timeout_ms);
  // Ends the thread: waits at most `timeout_ms`; a thread still busy then (a slow connection)
  // ends by itself after its current batch.
  void Stop(DWORD timeout_ms);

 private:
  struct Shared {
    Spool* spool = nullptr;
    BatchSigner* signer = nullptr;
    HANDLE wake = nullptr;  // auto-reset
    std::atomic<bool> stop{false};
    std::atomic<long> requested{0};  // pass requests made
    std::atomic<long> completed{0};  // requests covered by a finished pass
    std::atomic<bool> last_empty{false};
    std::atomic<bool> dirty{false};  // a commit since the last pass began
    ~Shared() {
      if (wake)
        ::CloseHandle(wake);
    }
  };
  static DWORD WINAPI ThreadMain(void* parameter);

  CRITICAL_SECTION* Lock();
  std::shared_ptr<Shared> current_;  // guarded by Lock()
  HANDLE thread_ = nullptr;          // guarded by Lock()
};

}  // namespace zav
