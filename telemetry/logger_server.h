// The process-wide event reporter. Every report in the installer goes through it:
//   events  - ClearProperties, Set*Property ..., SendEvent(name)
//   clicks  - SendClick(window code, button code, extra)
//   runs    - SendStartRecord / SendRunRecord
// No operation raises; without the analytics library they return false, 0 or an empty text (a
// record asked for while the library is still being prepared is queued, and the answer is true).
//
// Property sets belong to the calling thread: an event is composed (clear, set, send) on one
// thread, and events composed on different threads at the same time never mix. Sending does not
// clear: an event sent without a preceding clear carries the thread's previous properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

class ILoggerServer {
 public:
  // Slot order is part of the contract with the rest of the installer.
  virtual bool SendClick(const std::string& window_code,
                         const std::string& button_code,
                         const std::string& extra) = 0;  // 0
  virtual bool SendRunRecord(int32_t kind,
                             const std::string& text1,
                             const std::string& text2,
                             const std::string& text3,
                             const std::string& text4,
                             const std::vector<std::string>& files) = 0;  // 1
  virtual bool SendEvent(const std::string& name) = 0;                    // 2
  virtual void ClearProperties() = 0;                                     // 3
  // A key already set since the last clear keeps its first value.
  virtual void SetIntProperty(const std::string& key, int32_t value) = 0;                // 4
  virtual void SetBoolProperty(const std::string& key, bool value) = 0;                  // 5
  virtual void SetStringProperty(const std::string& key, const std::string& value) = 0;  // 6
  virtual bool SendStartRecord(int32_t number,
                               const std::string& text1,
                               const std::string& text2,
                               const std::string& text3) = 0;                      // 7
  virtual std::string BuildHttpData(int32_t number, const std::string& data) = 0;  // 8
  virtual std::string DecryptData(const std::string& data) = 0;                    // 9
  virtual std::string GetMid() = 0;                                                // 10
  virtual std::string GetMidEx(int32_t number) = 0;                                // 11
  virtual bool InitAnalytics() = 0;                                                // 12
  virtual bool ReleaseAnalytics() = 0;                                             // 13
  virtual bool OpenUrl(const std::string& url) = 0;                                // 14
  virtual int32_t RunAsUser(const std::string& verb,
                            const std::string& target,
                            int32_t a,
                            int32_t b,
                            int32_t c) = 0;  // 15
  // RunAsUser with a command-line tail (UTF-8) after the program: the run-as-user library's
  // result (33 when started as the logged-on user, above 32 when started by a plain shell open,
  // up to 32 when it failed), 0 without the library.
  virtual int32_t RunAsUserWithParameters(const std::string& verb,
                                          const std::string& target,
                                          const std::string& parameters) {  // 16
    (void)verb;
    (void)target;
    (void)parameters;
    return 0;
  }

 protected:
  ~ILoggerServer() = default;  // never destroyed through the interface
};

// The process-wide reporter, created on first use (thread-safe; the first use starts preparing the
// analytics library on the reporter's worker, without waiting for it) and alive until the process
// ends. When the program exits normally its
// library handle is released as the destructor would (the library delivers what is still queued,
// waiting about two seconds at most); reports after that return false. Ask for it each time;
// never keep it. Callable from any thread.
ILoggerServer& LoggerServer();

// Tests: route every report to `fake` (null restores the real reporter). Not thread-safe
// against concurrent reporting; set it before the code under test runs.
void SetLoggerServerForTesting(ILoggerServer* fake);

}  // namespace tavrin
