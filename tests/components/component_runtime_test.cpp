// The runtime the shipped files link instead of parts of the C++ library. The guard of
// function-local statics (the program's and the components'): one initialisation however many
// threads arrive at once, initialisers that use other statics or wait for a thread that
// initialises another one, an initialiser that fails leaving the static to the next caller. The
// throwing helpers of the libraries loaded by the installer: what the C++ library reports is
// thrown as a text-free object that the components' catch sites take.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/common/light_throw_runtime.h"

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
  static const int doubled = [] {
    return value * 2 + static_cast<int>(::GetCurrentThreadId() != 0);
  }();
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

int HelperThreadsValue() {
  static const int value = [] { return 3 + static_cast<int>(::GetCurrentThreadId() == 0); }();
  return value;
}

DWORD WINAPI ReadHelperThreadsValue(void* result) {
  *static_cast<int*>(result) = HelperThreadsValue();
  return 0;
}

// An initialiser that starts a thread and waits for it, as an accessor that starts a worker may:
// the worker's own static must not wait for this one.
int WaitsForAnotherThreadsStatic() {
  static const int value = [] {
    int helper = 0;
    return RunOnThread(ReadHelperThreadsValue, &helper) ? helper + 1 : -1;
  }();
  return value;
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

TEST(ComponentRuntime, InitialiserMayWaitForAThreadThatInitialisesAnotherStatic) {
  EXPECT_EQ(WaitsForAnotherThreadsStatic(), 4);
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

// Each of these makes the C++ library report a failure through one of its throwing helpers.
struct LibraryFailureCase {
  const char* name;
  void (*fail)();
  bool out_of_memory;  // std::bad_alloc rather than components::LibraryFailure
};

const LibraryFailureCase kLibraryFailures[] = {
    {"string position out of range", [] { (void)std::string("abc").at(3); }, false},
    {"string longer than it can be",
     [] {
       std::string text;
       text.reserve(text.max_size() + 1);
     },
     false},
    {"wide string position out of range", [] { (void)std::wstring(L"abc").substr(4); }, false},
    {"vector index out of range", [] { (void)std::vector<int>(2).at(2); }, false},
    {"vector longer than it can be",
     [] {
       std::vector<int64_t> values;
       values.reserve(values.max_size() + 1);
     },
     false},
    {"empty function called",
     [] {
       std::function<void()> empty;
       empty();
     },
     false},
    // More elements than the allocator hands out (half the address space), and more than the
    // address space holds.
    {"allocation beyond the allocator's limit",
     [] { (void)std::allocator<int64_t>().allocate(SIZE_MAX / 8); }, true},
    {"allocation beyond the address space",
     [] { (void)std::allocator<int64_t>().allocate(SIZE_MAX / 4); }, true},
};

TEST(ComponentRuntime, LibraryFailuresThrowTextFreeObjectsThatCatchSitesTake) {
  for (const LibraryFailureCase& c : kLibraryFailures) {
    SCOPED_TRACE(c.name);
    bool caught_by_any = false;
    try {
      c.fail();
    } catch (...) {
      caught_by_any = true;
    }
    EXPECT_TRUE(caught_by_any);
    try {
      c.fail();
      ADD_FAILURE() << "nothing thrown";
    } catch (const components::LibraryFailure& failure) {
      EXPECT_FALSE(c.out_of_memory);
      EXPECT_STREQ(failure.what(), "C++ library failure");
    } catch (const std::bad_alloc&) {
      EXPECT_TRUE(c.out_of_memory);
    } catch (const std::exception& other) {
      ADD_FAILURE() << "the library's own exception: " << other.what();
    }
  }
}

}  // namespace
