#include "components/zav/sender.h"

#include <winsock2.h>

#include <climits>

#include "components/zav/delivery.h"

namespace zav {
namespace {

constexpr DWORD kFirstRetryMs = 1000;
constexpr DWORD kLongestRetryMs = 30000;
constexpr DWORD kFlushPollMs = 10;

struct ThreadStart {
  std::shared_ptr<void> keep;  // the Shared block, alive as long as the thread
  void* shared;
  HMODULE module;
};

// Holds a critical section for its scope, however the scope is left.
class ScopedSection {
 public:
  explicit ScopedSection(CRITICAL_SECTION* section) : section_(section) {
    ::EnterCriticalSection(section_);
  }
  ~ScopedSection() { ::LeaveCriticalSection(section_); }
  ScopedSection(const ScopedSection&) = delete;
  ScopedSection& operator=(const ScopedSection&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

}  // namespace

CRITICAL_SECTION* Sender::Lock() {
  // Never destroyed: the sender thread may still use it while the process ends.
  static CRITICAL_SECTION* lock = [] {
    auto* section = new CRITICAL_SECTION;
    ::InitializeCriticalSection(section);
    return section;
  }();
  return lock;
}

void Sender::Start(Spool* spool, BatchSigner* signer) {
  ScopedSection hold(Lock());
  if (current_ && !current_->stop.load())
    return;
  // The allocations come first: one that fails (and throws to the caller) leaves nothing to undo.
  auto shared = std::make_shared<Shared>();
  shared->spool = spool;
  shared->signer = signer;
  auto start = std::make_unique<ThreadStart>(ThreadStart{shared, shared.get(), nullptr});
  shared->wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!shared->wake)
    return;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&Sender::ThreadMain), &start->module);
  HANDLE thread = ::CreateThread(nullptr, 0, &Sender::ThreadMain, start.get(), 0, nullptr);
  if (!thread) {
    if (start->module)
      ::FreeLibrary(start->module);
    return;
  }
  start.release();  // the thread's now
  if (thread_)
    ::CloseHandle(thread_);
  thread_ = thread;
  current_ = std::move(shared);
}

void Sender::Wake() {
  ::EnterCriticalSection(Lock());
  std::shared_ptr<Shared> shared = current_;
  ::LeaveCriticalSection(Lock());
  if (shared) {
    shared->dirty = true;
    ::SetEvent(shared->wake);
  }
}

bool Sender::Flush(DWORD timeout_ms) {
  ::EnterCriticalSection(Lock());
  std::shared_ptr<Shared> shared = current_;
  ::LeaveCriticalSection(Lock());
  if (!shared || shared->stop.load())
    return false;
  const long ticket = ++shared->requested;
  ::SetEvent(shared->wake);
  const DWORD start = ::GetTickCount();
  while (shared->completed.load() < ticket) {
    if (::GetTickCount() - start >= timeout_ms)
      return false;
    ::Sleep(kFlushPollMs);
  }
  return shared->last_empty.load();
}

void Sender::Stop(DWORD timeout_ms) {
  ::EnterCriticalSection(Lock());
  std::shared_ptr<Shared> shared = std::move(current_);
  HANDLE thread = thread_;
  thread_ = nullptr;
  ::LeaveCriticalSection(Lock());
  if (!shared)
    return;
  shared->stop = true;
  ::SetEvent(shared->wake);
  if (thread) {
    ::WaitForSingleObject(thread, timeout_ms);
    ::CloseHandle(thread);
  }
}

DWORD WINAPI Sender::ThreadMain(void* parameter) {
  auto* start = static_cast<ThreadStart*>(parameter);
  std::shared_ptr<void> keep = std::move(start->keep);
  auto* shared = static_cast<Shared*>(start->shared);
  HMODULE module = start->module;
  delete start;

  WSADATA wsa;
  const bool winsock = ::WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  DWORD retry_ms = 0;  // 0: no failed pass pending
  RefusedBatch refused;  // the head batch's refusals, kept between passes
  DWORD next_attempt = ::GetTickCount();
  long last_served = shared->completed.load();
  while (!shared->stop.load()) {
    const DWORD now = ::GetTickCount();
    const bool asked = shared->requested.load() > last_served;  // start-up or a flush
    // A commit starts a pass at once, except while waiting out a failed one.
    const bool committed = shared->dirty.load() && retry_ms == 0;
    const bool due = retry_ms != 0 && static_cast<LONG>(now - next_attempt) >= 0;
    if (!asked && !committed && !due) {
      const DWORD wait = retry_ms ? static_cast<DWORD>(next_attempt - now) : INFINITE;
      ::WaitForSingleObject(shared->wake, wait);
      continue;
    }
    const long ticket = shared->requested.load();
    shared->dirty = false;
    int delivered = 0;
    PassResult result = PassResult::kFailed;
    try {
      result = DeliverSpool(shared->spool, "Zav.dll", shared->signer, &shared->stop, &delivered,
                            &refused);
    } catch (...) {
      // Nothing may end this thread (or, escaping it, the host program): a pass that threw is a
      // failed pass and is tried again later.
      result = PassResult::kFailed;
    }
    shared->last_empty = result == PassResult::kEmpty;
    last_served = ticket;
    shared->completed = ticket;
    if (result == PassResult::kFailed) {
      retry_ms = retry_ms ? (retry_ms * 2 > kLongestRetryMs ? kLongestRetryMs : retry_ms * 2)
                          : kFirstRetryMs;
      next_attempt = ::GetTickCount() + retry_ms;
    } else {
      retry_ms = 0;
    }
  }
  // A flush that raced with the stop is answered at once, as not delivered.
  shared->last_empty = false;
  shared->completed = LONG_MAX;
  if (winsock)
    ::WSACleanup();
  keep.reset();
  if (module)
    ::FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace zav
