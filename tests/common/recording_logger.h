// A reporter for tests that records what the code under test reports. Install it with
// ScopedRecordingLogger; it is safe to report from several threads (one lock around everything),
// and each thread composes its own event, like the real reporter.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "telemetry/logger_server.h"

namespace tavrin::testing {

// One event as the code under test composed it: the name passed to SendEvent plus the properties
// the same thread set beforehand, split into one map per value type.
struct RecordedEvent {
  std::string name;
  std::map<std::string, int32_t> ints;
  std::map<std::string, bool> bools;
  std::map<std::string, std::string> strings;
  // A key set through two different typed setters is counted twice, once in each map.
  size_t property_count() const { return ints.size() + bools.size() + strings.size(); }
};

struct RecordedClick {
  std::string window, button, extra;
};

struct RecordedRun {
  // Holds the number given to SendRunRecord, or, for records kept by SendStartRecord, the start
  // number.
  int32_t kind;
  std::string text1, text2, text3, text4;
  std::vector<std::string> files;
};

class RecordingLogger : public ILoggerServer {
 public:
  // Each Send method takes the lock, answers false and records nothing once ReleaseAnalytics has
  // run, and otherwise appends a copy of its arguments in call order.
  bool SendClick(const std::string& w, const std::string& b, const std::string& e) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (released_)
      return false;
    clicks_.push_back({w, b, e});
    return true;
  }
  bool SendRunRecord(int32_t kind, const std::string& t1, const std::string& t2,
                     const std::string& t3, const std::string& t4,
                     const std::vector<std::string>& files) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (released_)
      return false;
    runs_.push_back({kind, t1, t2, t3, t4, files});
    return true;
  }
  bool SendEvent(const std::string& name) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (released_)
      return false;
    // Copies the calling thread's pending properties rather than moving them, so they stay for
    // that thread's next event until ClearProperties. A thread that set none gets an event with
    // empty maps, and operator[] leaves an empty pending entry behind.
    RecordedEvent event = pending_[std::this_thread::get_id()];
    event.name = name;
    events_.push_back(event);
    return true;
  }
  void ClearProperties() override {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the calling thread's pending properties go; events other threads are composing stay as
    // they are.
    pending_.erase(std::this_thread::get_id());
  }
  void SetIntProperty(const std::string& key, int32_t value) override {
    std::lock_guard<std::mutex> hold(lock_);
    // emplace keeps an existing value, so the first value for a key stands until ClearProperties:
    // SetIntProperty("a", 1) then ("a", 2) leaves 1. Setters keep recording after release.
    pending_[std::this_thread::get_id()].ints.emplace(key, value);
  }
  void SetBoolProperty(const std::string& key, bool value) override {
    std::lock_guard<std::mutex> hold(lock_);
    pending_[std::this_thread::get_id()].bools.emplace(key, value);
  }
  void SetStringProperty(const std::string& key, const std::string& value) override {
    std::lock_guard<std::mutex> hold(lock_);
    pending_[std::this_thread::get_id()].strings.emplace(key, value);
  }
  bool SendStartRecord(int32_t number, const std::string& t1, const std::string& t2,
                       const std::string& t3) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (released_)
      return false;
    // Start records reuse RecordedRun, with an empty fourth text and no files.
    starts_.push_back({number, t1, t2, t3, "", {}});
    return true;
  }
  // Fixed answers: both data methods return an empty string whatever they are given.
  std::string BuildHttpData(int32_t, const std::string&) override { return std::string(); }
  std::string DecryptData(const std::string&) override { return std::string(); }
  // Both mid getters return mid_, whatever number GetMidEx gets; set_mid changes it.
  std::string GetMid() override { return mid_; }
  std::string GetMidEx(int32_t) override { return mid_; }
  // InitAnalytics always reports failure, while ReleaseAnalytics always succeeds and from then on
  // makes every Send method refuse.
  bool InitAnalytics() override { return false; }
  bool ReleaseAnalytics() override {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    return true;
  }
  // Every url is recorded, an empty one and those arriving after release included; only an empty
  // url is answered false.
  bool OpenUrl(const std::string& url) override {
    std::lock_guard<std::mutex> hold(lock_);
    opened_urls_.push_back(url);
    return !url.empty();
  }
  int32_t RunAsUser(const std::string& verb, const std::string& target, int32_t, int32_t,
                    int32_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    run_as_user_.push_back(verb + " " + target);
    // The answer is fixed, whatever the arguments.
    return 42;
  }
  // Recorded as "verb target|parameters"; answers as set (0 by default: as without the
  // run-as-user library, so that callers fall back to their plain start).
  int32_t RunAsUserWithParameters(const std::string& verb, const std::string& target,
                                  const std::string& parameters) override {
    std::lock_guard<std::mutex> hold(lock_);
    run_as_user_with_parameters_.push_back(verb + " " + target + "|" + parameters);
    return run_as_user_result_;
  }

  // Each getter returns a copy taken under the lock, so a test can read while other threads are
  // still reporting.
  std::vector<RecordedEvent> events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  // The events with this name, in order.
  std::vector<RecordedEvent> events(const std::string& name) const {
    // Filters a snapshot taken under the lock, so the filtering itself runs unlocked and sees no
    // events added meanwhile.
    std::vector<RecordedEvent> out;
    for (const auto& e : events())
      if (e.name == name)
        out.push_back(e);
    return out;
  }
  std::vector<RecordedClick> clicks() const {
    std::lock_guard<std::mutex> hold(lock_);
    return clicks_;
  }
  std::vector<RecordedRun> runs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return runs_;
  }
  std::vector<RecordedRun> starts() const {
    std::lock_guard<std::mutex> hold(lock_);
    return starts_;
  }
  std::vector<std::string> opened_urls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return opened_urls_;
  }
  std::vector<std::string> run_as_user() const {
    std::lock_guard<std::mutex> hold(lock_);
    return run_as_user_;
  }
  std::vector<std::string> run_as_user_with_parameters() const {
    std::lock_guard<std::mutex> hold(lock_);
    return run_as_user_with_parameters_;
  }
  void set_run_as_user_result(int32_t result) {
    std::lock_guard<std::mutex> hold(lock_);
    run_as_user_result_ = result;
  }
  bool released() const {
    std::lock_guard<std::mutex> hold(lock_);
    return released_;
  }
  void set_mid(const std::string& mid) { mid_ = mid; }

 private:
  // mutable so that the const getters can take the lock.
  mutable std::mutex lock_;
  // Properties in the making, keyed by thread id, so threads composing events at the same time
  // never mix them.
  std::map<std::thread::id, RecordedEvent> pending_;
  std::vector<RecordedEvent> events_;
  std::vector<RecordedClick> clicks_;
  std::vector<RecordedRun> runs_;
  std::vector<RecordedRun> starts_;
  std::vector<std::string> opened_urls_;
  std::vector<std::string> run_as_user_;
  std::vector<std::string> run_as_user_with_parameters_;
  int32_t run_as_user_result_ = 0;
  std::string mid_ = "test-mid-0001";
  // Set by ReleaseAnalytics and never cleared again.
  bool released_ = false;
};

// Routes every report of the process to a RecordingLogger for the scope.
class ScopedRecordingLogger {
 public:
  // Installs the owned logger on construction and clears the hook with nullptr on destruction, so
  // nothing is routed to logger_ after it is gone.
  ScopedRecordingLogger() { SetLoggerServerForTesting(&logger_); }
  ~ScopedRecordingLogger() { SetLoggerServerForTesting(nullptr); }
  // Both operators hand the test the owned logger to read or configure.
  RecordingLogger& operator*() { return logger_; }
  RecordingLogger* operator->() { return &logger_; }

 private:
  // Held by value, so the address given to SetLoggerServerForTesting stays valid for exactly the
  // scope object's lifetime.
  RecordingLogger logger_;
};

}  // namespace tavrin::testing
