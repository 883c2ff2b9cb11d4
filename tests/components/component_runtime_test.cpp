// The components' replacement for the C++ library's guard of function-local statics: one
// initialisation however many threads arrive at once, initialisers that use other statics, and
// an initialiser that fails leaving the static to be initialised by the next caller.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

std::atomic<int> g_slow_runs{0};

int SlowValue() {
  static const int value = [] {
    g_slow_runs.fetch_add(1);
    ::Sleep(100);  // long enough for every thread to arrive while the first initialises
    return 42;
  }();
  return value;
}

DWORD WINAPI ReadSlowValue(void* result) {
  *static_cast<int*>(result) = SlowValue();
  return 0;
}

int Inner() {
  static const int value = 7;
  static const int doubled = [] { return value * 2 + static_cast<int>(::GetCurrentThreadId() != 0); }();
  return doubled;
}

int Outer() {
  static const int value = Inner() + 1;  // an initialiser that needs another static
  return value;
}

std::atomic<int> g_failing_runs{0};

int FailsFirstTime() {
  static const int value = [] {
    if (g_failing_runs.fetch_add(1) == 0)
      throw std::runtime_error("first initialisation fails");
    return 5;
  }();
  return value;
}

DWORD WINAPI CallFailsFirstTime(void* result) {
  *static_cast<int*>(result) = FailsFirstTime();
  return 0;
}

// Runs `function` on a thread of its own; false when it has not finished within the limit (a
// guard that stays locked would hang the test instead of failing it).
bool RunOnThread(LPTHREAD_START_ROUTINE function, int* result) {
  HANDLE thread = ::CreateThread(nullptr, 0, function, result, 0, nullptr);
  if (!thread)
    return false;
  const bool finished = ::WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
  ::CloseHandle(thread);
  return finished;
}

TEST(ComponentRuntime, StaticIsInitialisedOnceWhenThreadsArriveTogether) {
  constexpr int kThreads = 8;
  std::vector<int> results(kThreads, 0);
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) {
    HANDLE thread = ::CreateThread(nullptr, 0, ReadSlowValue, &results[i], 0, nullptr);
    ASSERT_NE(thread, nullptr);
    threads.push_back(thread);
  }
  EXPECT_EQ(::WaitForMultipleObjects(kThreads, threads.data(), TRUE, 10000), WAIT_OBJECT_0);
  for (HANDLE thread : threads)
    ::CloseHandle(thread);
  EXPECT_EQ(g_slow_runs.load(), 1);
  for (int result : results)
    EXPECT_EQ(result, 42);
}

TEST(ComponentRuntime, InitialiserMayUseAnotherStatic) {
  EXPECT_EQ(Outer(), 16);
  EXPECT_EQ(Outer(), 16);
}

TEST(ComponentRuntime, FailedInitialisationIsRetriedAndReleasesTheLock) {
  EXPECT_THROW(FailsFirstTime(), std::runtime_error);
  // Another thread must be able to take the lock and initialise it now.
  int result = 0;
  ASSERT_TRUE(RunOnThread(CallFailsFirstTime, &result));
  EXPECT_EQ(result, 5);
  EXPECT_EQ(FailsFirstTime(), 5);
  EXPECT_EQ(g_failing_runs.load(), 2);
}

}  // namespace
