/*
 * Exercises the suspended-thread base and the process wrapper. A COstrelBasedThread exists
 * suspended once constructed, Resume lets Run execute once, WaitForExit joins it, and ExitCode
 * reports Run's value, or -1 while running or after an exception. Each subclass waits for exit in
 * its own destructor, so Run never outlives the derived object it belongs to.
 */
#include "core/support/thread.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "core/support/process.h"
#include "core/support/xmutex.h"

namespace tavrin {
namespace {

// Counts Run calls; Run waits until released so the running flag can be observed.
class GateThread : public COstrelBasedThread {
 public:
  // The counter is borrowed and must outlive the thread.
  explicit GateThread(std::atomic<int>* runs) : runs_(runs) {}
  ~GateThread() override {
    // Release must come first: a resumed Run spins until released, so the wait would otherwise
    // never end.
    Release();
    WaitForExit();
  }
  // Returns 42 so the exit code can be told apart from the -1 used while running.
  int32_t Run() override {
    ++*runs_;
    started_ = true;
    while (!released_.load())
      ::Sleep(1);
    return 42;
  }
  void Release() { released_ = true; }
  bool started() const { return started_.load(); }

 private:
  std::atomic<int>* runs_;
  std::atomic<bool> released_{false};
  std::atomic<bool> started_{false};
};

class ThrowingThread : public COstrelBasedThread {
 public:
  ~ThrowingThread() override { WaitForExit(); }
  int32_t Run() override { throw std::runtime_error("boom"); }
};

TEST(COstrelBasedThread, NeverResumedThreadNeverRuns) {
  std::atomic<int> runs{0};
  {
    GateThread thread(&runs);
    EXPECT_TRUE(thread.HasThread());
    EXPECT_TRUE(thread.IsSuspended());
    // IsRunning is already true while suspended, before Run has started.
    EXPECT_TRUE(thread.IsRunning());
    ::Sleep(20);
  }  // destructor resumes it; it must end without Run
  // Zero runs shows the destructor's resume ended the thread without entering Run.
  EXPECT_EQ(runs.load(), 0);
}

TEST(COstrelBasedThread, RunningFlagFollowsRun) {
  std::atomic<int> runs{0};
  GateThread thread(&runs);
  thread.Resume();
  EXPECT_FALSE(thread.IsSuspended());
  // Waiting for started keeps the IsRunning check inside Run's loop rather than before it.
  while (!thread.started())
    ::Sleep(1);
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_EQ(thread.ExitCode(), -1);  // still running
  thread.Release();
  thread.WaitForExit();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.ExitCode(), 42);
  EXPECT_EQ(runs.load(), 1);
  // A thread that has ended cannot be run again.
  thread.Resume();  // resuming an ended thread does nothing
  EXPECT_EQ(runs.load(), 1);
}

TEST(COstrelBasedThread, ExceptionInRunEndsTheThreadWithMinusOne) {
  ThrowingThread thread;
  thread.Resume();
  thread.WaitForExit();
  EXPECT_FALSE(thread.IsRunning());
  // An exception thrown by Run is caught, and the exit code becomes -1.
  EXPECT_EQ(thread.ExitCode(), -1);
}

TEST(CXMutex, SerialisesWritersOnManyThreads) {
  struct Adder : COstrelBasedThread {
    Adder(CXMutex* lock, int* total) : lock_(lock), total_(total) {}
    ~Adder() override { WaitForExit(); }
    int32_t Run() override {
      for (int i = 0; i < 2000; ++i) {
        // Read, an occasional yield, then write: without the lock, another thread could slip in
        // between and a count would be lost.
        CXMutexLock hold(*lock_);
        const int seen = *total_;
        if (i % 100 == 0)
          ::Sleep(0);
        *total_ = seen + 1;
      }
      return 0;
    }
    CXMutex* lock_;
    int* total_;
  };
  CXMutex lock;
  int total = 0;
  {
    // Leaving this scope runs the destructors, which wait for all three threads. That makes total
    // final: 3 × 2000 = 6000.
    Adder a(&lock, &total), b(&lock, &total), c(&lock, &total);
    a.Resume();
    b.Resume();
    c.Resume();
  }
  EXPECT_EQ(total, 6000);
}

TEST(COstrelBasedProcess, LaunchesHiddenAndReportsTheExitCode) {
  COstrelBasedProcess process(true, L"cmd.exe /c exit 7");
  EXPECT_FALSE(process.HasProcess());
  uint32_t code = 0;
  EXPECT_FALSE(process.GetExitCode(&code));
  ASSERT_TRUE(process.Launch());
  // A second Launch returns true without starting another process.
  EXPECT_TRUE(process.Launch());  // a second launch does nothing
  ASSERT_TRUE(process.WaitFor(30000));
  ASSERT_TRUE(process.GetExitCode(&code));
  EXPECT_EQ(code, 7u);
}

TEST(COstrelBasedProcess, MissingProgramFailsToLaunch) {
  // The path is quoted so the whole missing path is taken as the program.
  COstrelBasedProcess process(true, L"\"C:\\no\\such\\program.exe\" /x");
  EXPECT_FALSE(process.Launch());
  EXPECT_FALSE(process.HasProcess());
  uint32_t code = 0;
  EXPECT_FALSE(process.GetExitCode(&code));
}

}  // namespace
}  // namespace tavrin
