/*
 * Owns the process and thread handles of one hidden child process. Launch creates it once and
 * keeps both handles, WaitFor and GetExitCode only query the process handle, and the destructor
 * may first wait and then closes both handles.
 */
#include "core/support/process.h"

#include <utility>
#include <vector>

namespace tavrin {

COstrelBasedProcess::COstrelBasedProcess(bool wait_on_destroy, std::wstring command_line)
    : wait_on_destroy_(wait_on_destroy), command_line_(std::move(command_line)) {}

COstrelBasedProcess::~COstrelBasedProcess() {
  if (wait_on_destroy_ && process_)
    ::WaitForSingleObject(process_, INFINITE);
  if (process_)
    ::CloseHandle(process_);
  if (thread_)
    ::CloseHandle(thread_);
}

bool COstrelBasedProcess::Launch() {
  // A second call keeps the first process instead of starting another, so the stored handles are
  // never overwritten.
  if (process_)
    return true;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  ::GetStartupInfoW(&startup);
  // Keeps the inherited startup fields but forces the window hidden; without this flag wShowWindow
  // is ignored.
  startup.dwFlags |= STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  // CreateProcessW may write into the command line buffer.
  std::vector<wchar_t> line(command_line_.begin(), command_line_.end());
  line.push_back(L'\0');
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return false;
  }
  process_ = info.hProcess;
  thread_ = info.hThread;
  return true;
}

bool COstrelBasedProcess::WaitFor(uint32_t milliseconds) const {
  // With no process, this counts as already ended, so a caller waiting on an unlaunched object
  // never blocks.
  if (!process_)
    return true;
  return ::WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0;
}

bool COstrelBasedProcess::GetExitCode(uint32_t* code) const {
  DWORD value = 0;
  // Asked through the wait, not STILL_ACTIVE: a process may really exit with code 259.
  if (!process_ || ::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process_, &value)) {
    return false;
  }
  if (code)
    *code = value;
  return true;
}

}  // namespace tavrin
