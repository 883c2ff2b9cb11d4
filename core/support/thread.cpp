/*
 * Creates the Win32 thread suspended, with Entry as its start routine; Entry calls Run only when
 * Resume cleared the suspended flag before resuming it. Both waits resume a never-resumed thread
 * so that it ends with -1 rather than blocking forever. Entry clears running_ when it finishes,
 * and ExitCode reads the code back from the handle.
 */
#include "core/support/thread.h"

namespace tavrin {

COstrelBasedThread::COstrelBasedThread() {
  thread_ = ::CreateThread(nullptr, 0, &COstrelBasedThread::Entry, this, CREATE_SUSPENDED, nullptr);
  if (!thread_)
    running_ = false;
}

COstrelBasedThread::~COstrelBasedThread() {
  WaitForExit();
  if (thread_)
    ::CloseHandle(thread_);
}

void COstrelBasedThread::Resume() {
  if (!thread_ || !suspended_.load())
    return;
  // Cleared before ResumeThread, so Entry reads false and calls Run.
  suspended_ = false;
  ::ResumeThread(thread_);
}

void COstrelBasedThread::WaitForExit() {
  if (!thread_)
    return;
  if (suspended_.load())
    ::ResumeThread(thread_);  // the entry sees the flag and ends without Run
  ::WaitForSingleObject(thread_, INFINITE);
}

bool COstrelBasedThread::WaitForExitFor(uint32_t milliseconds) {
  if (!thread_)
    return true;
  if (suspended_.load())
    ::ResumeThread(thread_);
  return ::WaitForSingleObject(thread_, milliseconds) == WAIT_OBJECT_0;
}

int32_t COstrelBasedThread::ExitCode() const {
  DWORD code = 0;
  // A Run result of 259 equals STILL_ACTIVE and also reads as -1.
  if (!thread_ || !::GetExitCodeThread(thread_, &code) || code == STILL_ACTIVE)
    return -1;
  return static_cast<int32_t>(code);
}

DWORD WINAPI COstrelBasedThread::Entry(void* param) {
  auto* self = static_cast<COstrelBasedThread*>(param);
  int32_t code = -1;
  if (!self->suspended_.load()) {
    try {
      code = self->Run();
    } catch (...) {
      code = -1;
    }
  }
  self->running_ = false;
  return static_cast<DWORD>(code);
}

}  // namespace tavrin
