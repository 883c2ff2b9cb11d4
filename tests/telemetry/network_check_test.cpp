/*
 * Tests ReportResolverUse and ReportProxyUse through a RecordingReporter installed as the logger
 * server. The first note of each kind sends one vNetworkCheck event, later notes send nothing, and
 * every note updates the process settings. The fixture resets the check state and installs the
 * reporter before each test, then removes both in the opposite order afterwards. As a result, no
 * test sees an earlier test's sent state or reporter.
 */
#include "telemetry/network_check.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/support/process_settings.h"
#include "telemetry/logger_server.h"

namespace tavrin {
namespace {

// Records every event as the properties set since the last clear, per calling thread.
class RecordingReporter : public ILoggerServer {
 public:
  // One event as delivered: its name plus the string and integer properties set on the sending
  // thread before SendEvent.
  struct Sent {
    std::string name;
    std::map<std::string, std::string> strings;
    std::map<std::string, int32_t> ints;
  };
  // Returns a copy taken under the lock, so the caller can read it while other threads are still
  // sending.
  std::vector<Sent> sent() {
    std::lock_guard<std::mutex> hold(lock_);
    return sent_;
  }

  bool SendClick(const std::string&, const std::string&, const std::string&) override {
    return true;
  }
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
    // operator[] yields an empty property set when this thread set none. The copy leaves the
    // composing set in place until the next ClearProperties.
    Sent event = composing_[::GetCurrentThreadId()];
    event.name = name;
    sent_.push_back(event);
    return true;
  }
  void ClearProperties() override {
    std::lock_guard<std::mutex> hold(lock_);
    composing_[::GetCurrentThreadId()] = Sent();
  }
  void SetIntProperty(const std::string& key, int32_t value) override {
    std::lock_guard<std::mutex> hold(lock_);
    // emplace keeps the first value when a key is set twice.
    composing_[::GetCurrentThreadId()].ints.emplace(key, value);
  }
  // Bool properties are dropped, so they never count towards the property totals the tests check.
  void SetBoolProperty(const std::string&, bool) override {}
  void SetStringProperty(const std::string& key, const std::string& value) override {
    std::lock_guard<std::mutex> hold(lock_);
    composing_[::GetCurrentThreadId()].strings.emplace(key, value);
  }
  bool SendStartRecord(int32_t,
                       const std::string&,
                       const std::string&,
                       const std::string&) override {
    return true;
  }
  std::string BuildHttpData(int32_t, const std::string&) override { return {}; }
  std::string DecryptData(const std::string&) override { return {}; }
  std::string GetMid() override { return {}; }
  std::string GetMidEx(int32_t) override { return {}; }
  bool InitAnalytics() override { return false; }
  bool ReleaseAnalytics() override { return true; }
  bool OpenUrl(const std::string&) override { return false; }
  int32_t RunAsUser(const std::string&, const std::string&, int32_t, int32_t, int32_t) override {
    return 0;
  }

 private:
  std::mutex lock_;
  // Keyed by thread id so that threads composing events at the same time do not mix their
  // properties.
  std::map<DWORD, Sent> composing_;
  std::vector<Sent> sent_;
};

class NetworkCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetNetworkCheckForTesting();
    SetLoggerServerForTesting(&reporter_);
  }
  void TearDown() override {
    SetLoggerServerForTesting(nullptr);
    ResetNetworkCheckForTesting();
  }
  RecordingReporter reporter_;
};

TEST_F(NetworkCheck, TenResolverNotesSendOneEventAndKeepTheLastServer) {
  std::vector<std::thread> clients;
  for (int i = 0; i < 10; ++i)
    clients.emplace_back([i] { ReportResolverUse(1, "127.20.0." + std::to_string(53 + i % 6)); });
  for (auto& client : clients)
    client.join();
  const auto sent = reporter_.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "vNetworkCheck");
  EXPECT_EQ(sent[0].strings.at("network_type"), "DNS解析");
  EXPECT_EQ(sent[0].ints.at("conn_type"), 1);
  EXPECT_EQ(sent[0].strings.at("host_name").compare(0, 9, "127.20.0."), 0);
  // Three properties in all: network_type, host_name and conn_type.
  EXPECT_EQ(sent[0].strings.size() + sent[0].ints.size(), 3u);
  WithProcessSettings([](ProcessSettings& settings) {
    EXPECT_EQ(settings.resolver_mode, 1);
    EXPECT_EQ(settings.resolver_server.compare(0, 9, "127.20.0."), 0);
  });
  ReportResolverUse(1, "127.20.0.58");
  EXPECT_EQ(reporter_.sent().size(), 1u) << "later notes only store";
  WithProcessSettings(
      [](ProcessSettings& settings) { EXPECT_EQ(settings.resolver_server, "127.20.0.58"); });
}

TEST_F(NetworkCheck, AProxyNoteAndAResolverNoteSendTwoEvents) {
  ReportProxyUse(1, "127.20.0.8", 3128);
  ReportResolverUse(1, "127.20.0.53");
  ReportProxyUse(1, "127.20.0.9", 8080);
  const auto sent = reporter_.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].strings.at("network_type"), "网络代理");
  EXPECT_EQ(sent[0].strings.at("host_name"), "127.20.0.8");
  EXPECT_EQ(sent[0].ints.at("conn_type"), 1);
  EXPECT_EQ(sent[1].strings.at("network_type"), "DNS解析");
  WithProcessSettings([](ProcessSettings& settings) {
    EXPECT_EQ(settings.proxy_kind, 1);
    EXPECT_EQ(settings.proxy_host, "127.20.0.9");
    EXPECT_EQ(settings.proxy_port, 8080);
  });
}

}  // namespace
}  // namespace tavrin
