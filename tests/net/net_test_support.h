// Shared pieces of the Windows network tests: a reporter fake that records events with their
// properties, and a fixture that starts Winsock, resets the process-wide network settings and
// injects a system resolver that never asks the machine's DNS.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/support/process_settings.h"
#include "net/dns_packet.h"
#include "net/dns_query.h"
#include "net/tcp_client.h"
#include "telemetry/logger_server.h"
#include "telemetry/network_check.h"

namespace tavrin::testing {

struct RecordedEvent {
  std::string name;
  std::map<std::string, int32_t> ints;
  std::map<std::string, std::string> strings;
};

// Records SendEvent with the calling thread's properties; every other slot does nothing.
class FakeLogger : public ILoggerServer {
 public:
  bool SendClick(const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  bool SendRunRecord(int32_t, const std::string&, const std::string&, const std::string&,
                     const std::string&, const std::vector<std::string>&) override {
    return false;
  }
  bool SendEvent(const std::string& name) override {
    std::lock_guard<std::mutex> hold(mutex_);
    RecordedEvent event = pending_[std::this_thread::get_id()];
    event.name = name;
    events_.push_back(event);
    return true;
  }
  void ClearProperties() override {
    std::lock_guard<std::mutex> hold(mutex_);
    pending_[std::this_thread::get_id()] = RecordedEvent();
  }
  void SetIntProperty(const std::string& key, int32_t value) override {
    std::lock_guard<std::mutex> hold(mutex_);
    pending_[std::this_thread::get_id()].ints.emplace(key, value);
  }
  void SetBoolProperty(const std::string&, bool) override {}
  void SetStringProperty(const std::string& key, const std::string& value) override {
    std::lock_guard<std::mutex> hold(mutex_);
    pending_[std::this_thread::get_id()].strings.emplace(key, value);
  }
  bool SendStartRecord(int32_t, const std::string&, const std::string&,
                       const std::string&) override {
    return false;
  }
  std::string BuildHttpData(int32_t, const std::string&) override { return ""; }
  std::string DecryptData(const std::string&) override { return ""; }
  std::string GetMid() override { return ""; }
  std::string GetMidEx(int32_t) override { return ""; }
  bool InitAnalytics() override { return false; }
  bool ReleaseAnalytics() override { return true; }
  bool OpenUrl(const std::string&) override { return false; }
  int32_t RunAsUser(const std::string&, const std::string&, int32_t, int32_t, int32_t) override {
    return 0;
  }

  std::vector<RecordedEvent> events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  std::vector<RecordedEvent> events_named(const std::string& name) {
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& e : events())
      if (e.name == name)
        out.push_back(e);
    return out;
  }

 private:
  std::mutex mutex_;
  std::map<std::thread::id, RecordedEvent> pending_;
  std::vector<RecordedEvent> events_;
};

// The injected system resolver: dotted addresses resolve (as gethostbyname does without any
// traffic), every name fails. Counts the names it was asked.
inline std::atomic<int> g_system_name_lookups{0};
inline bool LoopbackOnlyResolver(const std::string& host, uint32_t* address) {
  uint8_t bytes[4];
  if (ParseDottedAddress(host, bytes)) {
    std::memcpy(address, bytes, 4);
    return true;
  }
  ++g_system_name_lookups;
  return false;
}

// The public resolvers of the tests: loopback addresses of the tests' own DNS peers.
inline const std::vector<std::string>& TestPublicResolvers() {
  static const std::vector<std::string> list = {"127.44.0.53", "127.44.0.54", "127.44.0.55",
                                                "127.44.0.56", "127.44.0.57", "127.44.0.58"};
  return list;
}
inline std::vector<std::string> NoConfiguredDnsServers() { return {}; }

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    WithProcessSettings([](ProcessSettings& s) {
      s.proxy_kind = 0;
      s.proxy_host.clear();
      s.proxy_port = 0;
      s.resolver_mode = 0;
      s.resolver_server.clear();
    });
    ResetNetworkCheckForTesting();
    SetLoggerServerForTesting(&logger_);
    SetSystemResolverForTesting(&LoopbackOnlyResolver);
    SetSystemDnsServersForTesting(&NoConfiguredDnsServers);
    SetPublicResolversForTesting(&TestPublicResolvers());
    g_system_name_lookups = 0;
  }
  void TearDown() override {
    SetLoggerServerForTesting(nullptr);
    SetSystemResolverForTesting(nullptr);
    SetSystemDnsServersForTesting(nullptr);
    SetPublicResolversForTesting(nullptr);
    ::WSACleanup();
  }

  FakeLogger logger_;
};

// Runs `f` and returns the text of the Failure it raised, or "" when it raised nothing.
template <typename F>
std::string FailureText(F&& f) {
  try {
    f();
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return "";
}

}  // namespace tavrin::testing
