// CLoggerServer: the process-wide reporter over our analytics library (see logger_server.h).
// Whatever may wait on the library (creating and committing records, which syncs its spool to
// disk, and releasing the library, which waits for queued records to leave) runs in order on the
// reporter's own worker thread, never on the caller's: the window's thread never waits for
// analytics, however slow the collector or the disk.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/support/xmutex.h"
#include "telemetry/analytics_host.h"
#include "telemetry/logger_server.h"

namespace tavrin {

class CLoggerServer : public ILoggerServer {
 public:
  // Prepares the analytics library from `module`'s archive resource (null: the program), unpacked
  // into `cache_folder` (empty: the analytics cache folder; tests give each instance its own).
  // The instance becomes the one the library's crash callback reports through.
  explicit CLoggerServer(HMODULE module = nullptr,
                         const std::wstring& cache_folder = std::wstring());
  // Lets the worker finish what is queued, then releases the library handle ("zavFree", which
  // delivers what is still queued); the libraries stay loaded.
  virtual ~CLoggerServer();
  CLoggerServer(const CLoggerServer&) = delete;
  CLoggerServer& operator=(const CLoggerServer&) = delete;

  bool SendClick(const std::string& window_code,
                 const std::string& button_code,
                 const std::string& extra) override;
  bool SendRunRecord(int32_t kind,
                     const std::string& text1,
                     const std::string& text2,
                     const std::string& text3,
                     const std::string& text4,
                     const std::vector<std::string>& files) override;
  bool SendEvent(const std::string& name) override;
  void ClearProperties() override;
  void SetIntProperty(const std::string& key, int32_t value) override;
  void SetBoolProperty(const std::string& key, bool value) override;
  void SetStringProperty(const std::string& key, const std::string& value) override;
  bool SendStartRecord(int32_t number,
                       const std::string& text1,
                       const std::string& text2,
                       const std::string& text3) override;
  std::string BuildHttpData(int32_t number, const std::string& data) override;
  std::string DecryptData(const std::string& data) override;
  std::string GetMid() override;
  std::string GetMidEx(int32_t number) override;
  bool InitAnalytics() override;
  bool ReleaseAnalytics() override;
  bool OpenUrl(const std::string& url) override;
  int32_t RunAsUser(const std::string& verb,
                    const std::string& target,
                    int32_t a,
                    int32_t b,
                    int32_t c) override;
  int32_t RunAsUserWithParameters(const std::string& verb,
                                  const std::string& target,
                                  const std::string& parameters) override;

  // The text that ended the preparation (empty when it ran through), or the last failure of
  // InitAnalytics, for diagnostics and tests.
  std::string preparation_failure();
  // Which tables the preparation left, for diagnostics and tests.
  bool has_core_table();
  bool has_record_table();
  bool has_utility_table();
  bool has_run_as_user();
  // The paths the preparation loads the libraries from (empty when it stopped before).
  std::wstring library_path();
  // Events handed to the library since the process started.
  uint32_t event_counter() const { return event_counter_.load(); }
  // Waits at most `milliseconds` until the worker has done everything queued so far; true when
  // it has. For the end of the process and for tests.
  bool WaitUntilIdle(uint32_t milliseconds);
  // From now on records are written on the calling thread (the crash callback: the process is
  // about to end and the library flushes right after the callback).
  void WriteOnCallerThread() { direct_ = true; }

 private:
  struct PropertySet {
    std::map<std::string, int32_t> ints;
    std::map<std::string, bool> bools;
    std::map<std::string, std::string> strings;
  };

  // The calling thread's property set; guarded by properties_lock_.
  PropertySet& ThreadProperties();
  PropertySet CopyThreadProperties();
  class Worker;
  // Queues a record of `type` for the worker, which creates it with the handle current now, lets
  // `write` fill it (so `write` owns copies of everything it writes), commits and frees it.
  // False when the library is not usable (missing, not initialised or released).
  bool SendRecord(int32_t type, std::function<void(void* record)> write);
  // Runs `job` on the worker thread after everything queued before it (here when direct_).
  void Enqueue(std::function<void()> job);
  void WriteData(void* record, int32_t field, const std::string& text);

  AnalyticsHost host_;
  CXMutex lock_;             // guards the library handle, init, release and the utility calls
  CXMutex properties_lock_;  // guards properties_ (held only while copying or setting)
  std::map<DWORD, PropertySet> properties_;  // by thread id
  std::atomic<uint32_t> event_counter_{0};
  std::atomic<bool> direct_{false};

  CXMutex queue_lock_;  // guards jobs_, stopping_ and worker_ creation
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  HANDLE wake_ = nullptr;  // auto-reset: a job was queued or the worker must stop
  HANDLE idle_ = nullptr;  // manual-reset: set while nothing is queued or running
  std::unique_ptr<Worker> worker_;
};

}  // namespace tavrin
