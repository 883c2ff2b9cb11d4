// CLoggerServer: the process-wide reporter over our analytics library (see logger_server.h).
// Whatever may wait on the library (creating and committing records, which syncs its spool to
// disk, and releasing the library, which waits for queued records to leave) runs in order on the
// reporter's own worker thread, never on the caller's: the window's thread never waits for
// analytics, however slow the collector or the disk. The preparation of the library (unpacking,
// checking and loading it) is the worker's first job, so creating the reporter does not wait for
// it either: records asked for meanwhile are decided on the worker, in order, once it has ended;
// the calls that need the library's answer at once wait for the preparation.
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
  // Events handed to the library since the process started (once every record asked for before
  // the preparation ended has been decided).
  uint32_t event_counter();
  // Waits at most `milliseconds` until the worker has done everything queued so far; true when
  // it has. For the end of the process and for tests.
  bool WaitUntilIdle(uint32_t milliseconds);
  // Waits until the preparation has ended and every record asked for before that is decided.
  // Returns at once on the worker thread (its jobs run after the preparation anyway).
  void WaitUntilPrepared();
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
  // Fills a created record; an event's `sequence` is its sequence number (0 for other records).
  using RecordWriter = std::function<void(void* record, int32_t sequence)>;
  // Queues a record of `type` for the worker, which creates it with the handle current now, lets
  // `write` fill it (so `write` owns copies of everything it writes), commits and frees it. An
  // event (`now`: when it was sent) takes its sequence number once it is known to reach the
  // library. False when the library is not usable (missing, not initialised or released); while
  // the preparation still runs that is decided on the worker, and the result is true.
  bool SendRecord(int32_t type, bool event, int64_t now, RecordWriter write);
  // Runs `job` on the worker thread after everything queued before it (here when direct_). False
  // when the reporter is stopping and the job was dropped.
  bool Enqueue(std::function<void()> job);
  // The preparation of the library: the worker's first job.
  void Prepare(HMODULE module, const std::wstring& cache_folder);
  // True when a record asked for now must be decided on the worker: the preparation has not
  // ended, or records asked for before it ended are still waiting (they keep their order).
  // A true answer counts the record in deferred_; its job counts it out.
  bool DeferUntilPrepared();
  void WriteData(void* record, int32_t field, const std::string& text);

  AnalyticsHost host_;
  CXMutex lock_;             // guards the library handle, init, release and the utility calls
  CXMutex properties_lock_;  // guards properties_ (held only while copying or setting)
  std::map<DWORD, PropertySet> properties_;  // by thread id
  std::atomic<uint32_t> event_counter_{0};
  std::atomic<bool> direct_{false};
  HANDLE prepared_ = nullptr;          // manual-reset: set once the preparation has ended
  std::atomic<int32_t> deferred_{0};   // records asked for before that, not yet decided
  std::atomic<DWORD> worker_thread_{0};

  CXMutex queue_lock_;  // guards jobs_, stopping_ and worker_ creation
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  HANDLE wake_ = nullptr;  // auto-reset: a job was queued or the worker must stop
  HANDLE idle_ = nullptr;  // manual-reset: set while nothing is queued or running
  std::unique_ptr<Worker> worker_;
};

}  // namespace tavrin
