// The process-wide records as start-up uses them: the first request creates the record and
// starts its reader against the deployment's gateway (the local gateway here).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/store/app_info.h"
#include "core/support/process_settings.h"
#include "core/support/system_info.h"
#include "core/support/text_convert.h"
#include "gateway/pkg_info.h"
#include "gateway/server_info.h"
#include "tests/gateway/local_gateway.h"

namespace tavrin {
namespace {

using testing::LocalGateway;
using testing::WaitUntil;

constexpr char kScenario[] = R"({
  "package": {"versionCode": "1.2.0.5", "downloadUrl": "http://127.20.0.3/download/p.exe",
              "md5": "00112233445566778899aabbccddeeff", "size": "4194304",
              "installationSize": "16777216"},
  "welcome": {"appName": "Tavrin Orvik", "welcomeUrl": "http://127.20.0.7/w",
              "advertisingAccountName": "acc-7", "fennickOcpc": true}})";

TEST(InformationAccessors, BothThreadsReachStateOneWithTheScenariosValues) {
  WithProcessSettings([](ProcessSettings& settings) { settings.channel = "huawei00"; });
  LocalGateway gateway;
  gateway.Play(kScenario);

  // Several threads ask at once: one record each, created once.
  const DWORD start = ::GetTickCount();
  std::vector<IPkgInfo*> packages(4, nullptr);
  std::vector<IServerInfo*> welcomes(4, nullptr);
  std::vector<std::thread> askers;
  for (size_t i = 0; i < packages.size(); ++i) {
    askers.emplace_back([&, i] {
      packages[i] = GetPkgInfo();
      welcomes[i] = GetServerInfo();
    });
  }
  for (std::thread& asker : askers)
    asker.join();
  ASSERT_NE(packages[0], nullptr);
  ASSERT_NE(welcomes[0], nullptr);
  EXPECT_EQ(std::set<IPkgInfo*>(packages.begin(), packages.end()).size(), 1u);
  EXPECT_EQ(std::set<IServerInfo*>(welcomes.begin(), welcomes.end()).size(), 1u);
  EXPECT_EQ(GetPkgInfo(), packages[0]);

  IPkgInfo& package = *packages[0];
  IServerInfo& welcome = *welcomes[0];
  ASSERT_TRUE(WaitUntil([&] { return package.GetState() != 0 && welcome.GetState() != 0; }));
  const DWORD elapsed = ::GetTickCount() - start;
  std::printf("both records left state 0 after %lu ms\n", static_cast<unsigned long>(elapsed));

  ASSERT_EQ(package.GetState(), kInfoDone);
  EXPECT_STREQ(package.GetVersionCode(), "1.2.0.5");
  EXPECT_STREQ(package.GetMd5(), "00112233445566778899aabbccddeeff");
  EXPECT_STREQ(package.GetDownloadUrl(0), "http://127.20.0.3/download/p.exe");
  EXPECT_EQ(package.GetPackageSize(), 4194304);
  EXPECT_EQ(package.GetInstallationSize(), 16777216);
  ASSERT_EQ(welcome.GetState(), kInfoDone);
  EXPECT_STREQ(welcome.GetAppName(), "Tavrin Orvik");
  EXPECT_STREQ(welcome.GetWelcomeUrl(), "http://127.20.0.7/w");
  EXPECT_STREQ(welcome.GetAdvertisingAccountName(), "acc-7");
  EXPECT_TRUE(welcome.IsFennickOcpc());

  // One request each; the package request carries the installed product's version, if any.
  std::string version = WideToUtf8(CAppInfo::Instance().GetAppVersion());
  if (version.empty())
    version = "0.9.0.1";
  std::multiset<std::string> targets;
  for (const Json::Value& request : gateway.Requests())
    targets.insert(request["address"].asString() + " " + request["target"].asString());
  EXPECT_EQ(targets, (std::multiset<std::string>{
                         "127.20.0.1 /applicationService/installer/getAppVersion?appId=52806034"
                         "&versionCode=" + version + "&packageSystemSupport=" +
                             (IsWindows64() ? "2" : "1"),
                         "127.20.0.1 /applicationService/channel/welcome?channel=huawei00"}));

  ShutdownPkgInfo();
  ShutdownServerInfo();
  WithProcessSettings([](ProcessSettings& settings) { settings.channel.clear(); });
}

// With the gateway down the reader keeps asking; the shutdown stops it, and the next request
// for the record starts afresh.
TEST(InformationAccessors, ShutdownStopsARetryingReader) {
  LocalGateway gateway;
  gateway.Play(R"({"addresses": {"127.20.0.1": {"down": true}, "127.20.0.2": {"down": true}}})");
  IPkgInfo* first = GetPkgInfo();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return gateway.Requests().size() >= 4; }));
  EXPECT_EQ(first->GetState(), kInfoPending);
  ShutdownPkgInfo();
  const size_t after_shutdown = gateway.Requests().size();
  ::Sleep(1000);  // more than three rounds of the retry: none may come
  EXPECT_EQ(gateway.Requests().size(), after_shutdown);

  gateway.Play(kScenario);
  IPkgInfo* second = GetPkgInfo();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return second->GetState() != kInfoPending; }));
  EXPECT_EQ(second->GetState(), kInfoDone);
  ShutdownPkgInfo();
}

// At exit a reader that is inside an exchange with a gateway that takes its time is let go at once
// (within about 100 ms), not waited for: the gateway here holds its answer for 1.5 s, far longer
// than the shutdown may take, and the reader is still in that exchange when the shutdown returns.
TEST(InformationAccessors, ShutdownLetsAReaderInsideAnExchangeGo) {
  WithProcessSettings([](ProcessSettings& settings) { settings.channel = "huawei00"; });
  LocalGateway gateway;
  gateway.Play(R"({"package": {"delay_ms": 1500, "versionCode": "1.2.0.5"},
                   "welcome": {"delay_ms": 1500, "welcomeUrl": "http://127.20.0.7/w"}})");
  IPkgInfo* package = GetPkgInfo();
  IServerInfo* welcome = GetServerInfo();
  ASSERT_NE(package, nullptr);
  ASSERT_NE(welcome, nullptr);
  // Both requests have reached the gateway, which now sits on them.
  ASSERT_TRUE(WaitUntil([&] { return gateway.Requests().size() >= 2; }));
  EXPECT_FALSE(ShutdownPkgInfo()) << "the package reader was waited for";
  EXPECT_FALSE(ShutdownServerInfo()) << "the welcome reader was waited for";
  // Still inside the exchange: neither record has been answered yet.
  EXPECT_EQ(package->GetState(), kInfoPending);
  EXPECT_EQ(welcome->GetState(), kInfoPending);
  // The let-go readers finish on their own with their (kept) records.
  EXPECT_TRUE(WaitUntil([&] { return package->GetState() != kInfoPending; }));
  EXPECT_TRUE(WaitUntil([&] { return welcome->GetState() != kInfoPending; }));
  WithProcessSettings([](ProcessSettings& settings) { settings.channel.clear(); });
}

}  // namespace
}  // namespace tavrin
