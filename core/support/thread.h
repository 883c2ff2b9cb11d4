// Base of every worker thread. The platform thread is created suspended by the constructor; the
// creator finishes its own fields and then calls Resume(). A thread that is never resumed never
// calls Run(): destroying the object lets it end at once with exit code -1.
//
// Contract for derived classes: Run() is virtual, so a derived destructor must make Run() return
// (set its own cancel flag) and call WaitForExit() before its members go away. The base
// destructor waits as well, for objects whose thread was never resumed or already ended.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace tavrin {

class COstrelBasedThread {
 public:
  virtual ~COstrelBasedThread();
  COstrelBasedThread(const COstrelBasedThread&) = delete;
  COstrelBasedThread& operator=(const COstrelBasedThread&) = delete;

  // The thread body; runs on the new thread. Exceptions never leave it (the entry catches them
  // and ends the thread with exit code -1), but derived classes catch their own failures.
  virtual int32_t Run() = 0;

  // Called by the creator once the object is complete. Does nothing if creating the thread
  // failed or it was already resumed.
  void Resume();

  // True from creation until Run has returned. Callable from any thread.
  bool IsRunning() const { return running_.load(); }
  bool IsSuspended() const { return suspended_.load(); }
  bool HasThread() const { return thread_ != nullptr; }

  // Waits without time limit for the thread to end; resumes a never-resumed thread first so that
  // it ends without calling Run. Safe to call more than once. Called on the owner's thread.
  void WaitForExit();
  // Waits at most `milliseconds` for the thread to end (a never-resumed thread is let go first);
  // true when it has ended or never existed.
  bool WaitForExitFor(uint32_t milliseconds);

  // The exit code once the thread has ended (Run's result, or -1); -1 before.
  int32_t ExitCode() const;

 protected:
  COstrelBasedThread();

 private:
  static DWORD WINAPI Entry(void* self);

  std::atomic<bool> suspended_{true};
  std::atomic<bool> running_{true};
  HANDLE thread_ = nullptr;
};

}  // namespace tavrin
