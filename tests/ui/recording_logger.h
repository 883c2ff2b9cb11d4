// A reporter for the UI tests that records every event with the properties set since the last
// clear. Installed with SetLoggerServerForTesting for one test and removed after it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "telemetry/logger_server.h"

namespace tavrin::testing {

// One reported event with the properties it carried.
struct RecordedEvent {
  std::string name;
  std::map<std::string, std::string> properties;  // booleans as "true"/"false"
};

// Installed while alive. The destructor sets the logger to null unconditionally, so if two loggers
// overlap, destroying the inner one leaves none installed.
class RecordingLogger : public ILoggerServer {
 public:
  RecordingLogger() { SetLoggerServerForTesting(this); }
  ~RecordingLogger() { SetLoggerServerForTesting(nullptr); }
  RecordingLogger(const RecordingLogger&) = delete;
  RecordingLogger& operator=(const RecordingLogger&) = delete;

  // Returns a copy taken under the lock, as events may arrive from other threads.
  std::vector<RecordedEvent> events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  // Names in order, for compact comparisons.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const RecordedEvent& e : events())
      out.push_back(e.name);
    return out;
  }
  // Clears recorded events but keeps pending properties.
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    events_.clear();
  }

  // Records a click with its own three properties; pending properties are neither used nor
  // cleared.
  bool SendClick(const std::string& window,
                 const std::string& button,
                 const std::string& extra) override {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back({"click", {{"window", window}, {"button", button}, {"extra", extra}}});
    return true;
  }
  // Run and start records are accepted but not recorded, so they never appear in events().
  bool SendRunRecord(int32_t,
                     const std::string&,
                     const std::string&,
                     const std::string&,
                     const std::string&,
                     const std::vector<std::string>&) override {
    return true;
  }
  bool SendEvent(const std::string& name) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Pending properties are copied, not consumed, so they also attach to later events until
    // ClearProperties.
    events_.push_back({name, pending_});
    return true;
  }
  void ClearProperties() override {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.clear();
  }
  void SetIntProperty(const std::string& key, int32_t value) override {
    Set(key, std::to_string(value));
  }
  void SetBoolProperty(const std::string& key, bool value) override {
    Set(key, value ? "true" : "false");
  }
  void SetStringProperty(const std::string& key, const std::string& value) override {
    Set(key, value);
  }
  bool SendStartRecord(int32_t,
                       const std::string&,
                       const std::string&,
                       const std::string&) override {
    return true;
  }
  // The remaining overrides do nothing and return empty or success values.
  std::string BuildHttpData(int32_t, const std::string&) override { return std::string(); }
  std::string DecryptData(const std::string& data) override { return data; }
  std::string GetMid() override { return std::string(); }
  std::string GetMidEx(int32_t) override { return std::string(); }
  bool InitAnalytics() override { return true; }
  bool ReleaseAnalytics() override { return true; }
  bool OpenUrl(const std::string&) override { return true; }
  int32_t RunAsUser(const std::string&, const std::string&, int32_t, int32_t, int32_t) override {
    return 0;
  }

 private:
  void Set(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.emplace(key, value);  // the first value of a key wins until the next clear
  }

  // Mutable so the const events() can lock it.
  mutable std::mutex lock_;
  std::map<std::string, std::string> pending_;
  std::vector<RecordedEvent> events_;
};

}  // namespace tavrin::testing
