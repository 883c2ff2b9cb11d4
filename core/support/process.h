// A hidden child process started from a full command line (program path first).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tavrin {

class COstrelBasedProcess {
 public:
  // `wait_on_destroy`: the destructor waits without time limit for a launched process to end.
  COstrelBasedProcess(bool wait_on_destroy, std::wstring command_line);
  virtual ~COstrelBasedProcess();
  COstrelBasedProcess(const COstrelBasedProcess&) = delete;
  COstrelBasedProcess& operator=(const COstrelBasedProcess&) = delete;

  // Starts the command line hidden (no inherited handles, default creation flags). Returns true
  // and does nothing when a process already exists; false when creating the process failed.
  bool Launch();

  bool HasProcess() const { return process_ != nullptr; }
  // True when the process has ended within `milliseconds` (also true when none was launched).
  bool WaitFor(uint32_t milliseconds) const;
  // The exit code of an ended process; false while it runs or when there is none.
  bool GetExitCode(uint32_t* code) const;
  const std::wstring& command_line() const { return command_line_; }
  // Lends the process handle (null until launched).
  HANDLE process_handle() const { return process_; }

 private:
  bool wait_on_destroy_;
  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;
  std::wstring command_line_;
};

}  // namespace tavrin
