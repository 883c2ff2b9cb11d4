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
  // with its record; one still inside a network attempt is left running, with its record, to
  // the end of the process: it is neither killed nor given freed memory. The slot is emptied
  // either way. Called on the thread that ends the process.
  void Shutdown() {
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
      return;
    thread->Stop();
    for (uint32_t waited = 0; thread->IsRunning() && waited < kShutdownWaitMs;
         waited += kShutdownPollMs) {
      ::Sleep(kShutdownPollMs);
    }
    if (thread->IsRunning())
      return;
    delete thread;
    delete record;
  }

 private:
  // A stop between attempts ends the thread at once; an attempt in progress takes up to its
  // time-outs. Milliseconds.
  static constexpr uint32_t kShutdownWaitMs = 2000;
  static constexpr uint32_t kShutdownPollMs = 10;

  CXMutex lock_;  // guards the two pointers
  Record* record_ = nullptr;
  Thread* thread_ = nullptr;
};

}  // namespace tavrin
