// The process-wide slot of an information record and its reader thread: one creation even when
// several threads ask at once, and the stop at process end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "core/support/xmutex.h"

namespace tavrin {

// `Thread` is a COstrelBasedThread with Stop(); `Record` outlives it. One static holder per
// record kind.
template <typename Record, typename Thread>
class InfoHolder {
 public:
  // The record, created with `make_record()` and given a resumed `make_thread(record)` on the
  // first call. Null when the thread cannot be created; nothing is kept then. Any thread.
  template <typename MakeRecord, typename MakeThread>
  Record* Get(MakeRecord make_record, MakeThread make_thread) {
    CXMutexLock hold(lock_);
    if (record_)
      return record_;
    std::unique_ptr<Record> record = make_record();
    std::unique_ptr<Thread> thread = make_thread(record.get());
    if (!thread->HasThread())
      return nullptr;
    thread->Resume();
    thread_ = thread.release();
    record_ = record.release();
    return record_;
  }

  // Asks the thread to stop and waits up to kShutdownWaitMs. A thread that ended is destroyed
  // with its record; one still inside a network exchange is let go, with its record, to the end
  // of the process (the process end stops it): it is neither killed nor given freed memory, and
  // the process never waits for a gateway that does not answer (a copy started right after the
  // window closed must find the instance mutex free). The slot is emptied either way. Returns
  // true when no thread was left running. Called on the thread that ends the process.
  bool Shutdown() {
    Record* record = nullptr;
    Thread* thread = nullptr;
    {
      CXMutexLock hold(lock_);
      record = record_;
      thread = thread_;
      record_ = nullptr;
      thread_ = nullptr;
    }
    if (!thread)
      return true;
    thread->Stop();
    if (!thread->WaitForExitFor(kShutdownWaitMs))
      return false;
    delete thread;
    delete record;
    return true;
  }

 private:
  // A stop between attempts ends the thread at once; an attempt in progress is not waited for
  // beyond this. Milliseconds.
  static constexpr uint32_t kShutdownWaitMs = 100;

  CXMutex lock_;  // guards the two pointers
  Record* record_ = nullptr;
  Thread* thread_ = nullptr;
};

}  // namespace tavrin
