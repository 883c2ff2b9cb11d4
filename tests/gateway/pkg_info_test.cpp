/*
 * Tests of the package record CPkgInfo on its own and of CReadPkgInfoThread filling it from the
 * local gateway. PackageRun wires a FakeAppInfo, a record and a thread whose fetch wrapper counts
 * attempts before calling FetchGatewayBody; nothing is sent until Resume, and Finish resumes and
 * waits for the record to leave kInfoPending. The thread publishes kInfoDone or kInfoFailed and
 * keeps a failure text, which the tests compare. Together they pin the request target, the
 * host-then-address fallback, the retry rounds, and "user cancel" after Stop.
 */
#include "gateway/pkg_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/store/app_info.h"
#include "core/support/system_info.h"
#include "gateway/gateway_fetch.h"
#include "gateway/read_pkg_info_thread.h"
#include "tests/gateway/local_gateway.h"

namespace tavrin {
namespace {

using testing::FinalState;
using testing::LocalGateway;
using testing::WaitUntil;

// The two addresses the default deployment endpoints lead to in the gateway's record: each round
// asks kHost first, then kAddress.
constexpr char kHost[] = "127.20.0.1";
constexpr char kAddress[] = "127.20.0.2";

// An installed product of a chosen version (empty: none installed).
class FakeAppInfo : public IAppInfo {
 public:
  explicit FakeAppInfo(std::wstring version) : version_(std::move(version)) {}
  bool Refresh() override { return true; }
  // An empty version also means an empty path, so the fake reports no installed product at all.
  std::wstring GetAppPath() override { return version_.empty() ? L"" : L"C:\\x\\TavrinOrvik.exe"; }
  std::wstring GetAppVersion() override { return version_; }
  std::wstring GetFileProductVersion(const std::wstring&) override { return version_; }

 private:
  std::wstring version_;
};

// Maps a null accessor result to "(null)" so EXPECT_EQ compares strings and a null prints readably
// instead of being dereferenced.
std::string Text(const char* text) {
  return text ? text : "(null)";
}

// A record and its reader against the local gateway (or `where`), counting the attempts.
struct PackageRun {
  // The thread is made last, in the body, after every member it uses; the fetch lambda captures
  // this and bumps attempts, so attempts must already exist when the thread first calls fetch. The
  // thread is created suspended; Finish or a test's own Resume starts it.
  explicit PackageRun(bool windows64 = IsWindows64(), std::wstring installed = L"",
                      GatewayEndpoints where = DeploymentGatewayEndpoints())
      : app_info(std::move(installed)), record(windows64) {
    PkgInfoRequestSetup setup;
    setup.app_info = &app_info;
    setup.windows64 = windows64;
    setup.endpoints = std::move(where);
    // Counting here, before the fetch, also catches attempts that never reach the gateway (refused
    // connections), which the gateway's record cannot show.
    setup.fetch = [this](const std::string& host, uint16_t port, const std::string& path) {
      ++attempts;
      return FetchGatewayBody(host, port, path);
    };
    thread = std::make_unique<CReadPkgInfoThread>(&record, setup);
  }
  // Returns kInfoPending if the thread does not settle within kPatienceMs, so a hang shows up as a
  // failed comparison, not a stuck test.
  int32_t Finish() {
    thread->Resume();
    return FinalState(record);
  }

  FakeAppInfo app_info;
  CPkgInfo record;
  std::atomic<int> attempts{0};
  std::unique_ptr<CReadPkgInfoThread> thread;
};

// A record to which no reply has been applied: the bitness's initial sizes, null strings and no
// addresses, with index 0 out of range.
void ExpectInitialValues(CPkgInfo& record, bool windows64) {
  EXPECT_EQ(record.GetPackageSize(), InitialPackageSizes(windows64).package_size);
  EXPECT_EQ(record.GetInstallationSize(), InitialPackageSizes(windows64).installation_size);
  EXPECT_EQ(record.GetVersionCode(), nullptr);
  EXPECT_EQ(record.GetMd5(), nullptr);
  EXPECT_EQ(record.GetDownloadUrlCount(), 0);
  EXPECT_EQ(record.GetDownloadUrl(0), nullptr);
}

constexpr char kFullScenario[] = R"({"package": {
    "versionCode": "1.2.0.5", "downloadUrl": "http://127.20.0.3/download/TavrinOrvik.exe",
    "md5": "00112233445566778899aabbccddeeff", "size": "4194304", "installationSize": 16777216,
    "softwareCode": "tavrinorvik"}})";

TEST(CPkgInfo, StartsPendingWithTheInitialSizesOfItsSystem) {
  for (const bool windows64 : {true, false}) {
    CPkgInfo record(windows64);
    EXPECT_EQ(record.GetState(), kInfoPending);
    ExpectInitialValues(record, windows64);
  }
}

// Weights 1, 9, 1 come out as b, a, c: highest first, and equal weights keep their reply order.
// Index 3 (past the end) and -1 (huge when read unsigned) both give null.
TEST(CPkgInfo, UpdateSortsTheAddressesAndIndexesAreCheckedUnsigned) {
  CPkgInfo record(true);
  PackageReply reply;
  reply.version_code = "2.0.0.1";
  reply.package_size = 10;
  reply.installation_size = 20;
  reply.addresses = {{0, "http://a/", 1}, {1, "http://b/", 9}, {2, "http://c/", 1}};
  record.Update(reply);
  EXPECT_EQ(record.GetState(), kInfoPending);  // the thread publishes, not Update
  EXPECT_EQ(Text(record.GetVersionCode()), "2.0.0.1");
  EXPECT_EQ(record.GetPackageSize(), 10);
  EXPECT_EQ(record.GetInstallationSize(), 20);
  ASSERT_EQ(record.GetDownloadUrlCount(), 3);
  EXPECT_EQ(Text(record.GetDownloadUrl(0)), "http://b/");
  EXPECT_EQ(Text(record.GetDownloadUrl(1)), "http://a/");
  EXPECT_EQ(Text(record.GetDownloadUrl(2)), "http://c/");
  EXPECT_EQ(record.GetDownloadUrl(3), nullptr);
  EXPECT_EQ(record.GetDownloadUrl(-1), nullptr);
  EXPECT_EQ(record.GetMd5(), nullptr);  // empty text reads as null

  // After Reset both sizes are 0, not the initial sizes a new record holds.
  record.Reset();
  EXPECT_EQ(record.GetPackageSize(), 0);
  EXPECT_EQ(record.GetInstallationSize(), 0);
  EXPECT_EQ(record.GetVersionCode(), nullptr);
  EXPECT_EQ(record.GetDownloadUrlCount(), 0);
}

// The first Publish wins; a later one with another state is ignored.
TEST(CPkgInfo, StateNeverMovesBack) {
  CPkgInfo record(true);
  record.Publish(kInfoDone);
  record.Publish(kInfoFailed);
  EXPECT_EQ(record.GetState(), kInfoDone);
}

TEST(CReadPkgInfoThread, FillsTheRecordFromTheGateway) {
  LocalGateway gateway;
  gateway.Play(kFullScenario);
  PackageRun run;
  // The failure text is streamed so a failed run shows why.
  ASSERT_EQ(run.Finish(), kInfoDone) << run.thread->failure();
  EXPECT_EQ(run.thread->failure(), "");
  EXPECT_EQ(Text(run.record.GetVersionCode()), "1.2.0.5");
  EXPECT_EQ(Text(run.record.GetMd5()), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(run.record.GetPackageSize(), 4194304);
  EXPECT_EQ(run.record.GetInstallationSize(), 16777216);
  ASSERT_EQ(run.record.GetDownloadUrlCount(), 1);
  EXPECT_EQ(Text(run.record.GetDownloadUrl(0)), "http://127.20.0.3/download/TavrinOrvik.exe");

  const std::vector<Json::Value> requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["address"].asString(), kHost);
  EXPECT_EQ(requests[0]["method"].asString(), "GET");
  EXPECT_EQ(requests[0]["version"].asString(), "HTTP/1.1");
  EXPECT_EQ(requests[0]["target"].asString(),
            std::string("/applicationService/installer/getAppVersion?appId=52806034"
                        "&versionCode=0.9.0.1&packageSystemSupport=") +
                (IsWindows64() ? "2" : "1"));
  EXPECT_EQ(requests[0]["headers"]["Host"].asString(), kHost);
  EXPECT_EQ(requests[0]["headers"]["Connection"].asString(), "close");
}

// The request uses the windows64 flag it was given, not the real system: false sends 1 even on
// 64-bit Windows, and the version comes from the fake.
TEST(CReadPkgInfoThread, SendsTheInstalledVersionAndTheSystemKindItWasGiven) {
  LocalGateway gateway;
  gateway.Play(kFullScenario);
  PackageRun run(false, L"1.0.3.7");
  ASSERT_EQ(run.Finish(), kInfoDone) << run.thread->failure();
  const std::vector<Json::Value> requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["target"].asString(),
            "/applicationService/installer/getAppVersion?appId=52806034&versionCode=1.0.3.7"
            "&packageSystemSupport=1");
}

// Every row of the package request's failure column, and the strict success code.
TEST(CReadPkgInfoThread, EnvelopeFailuresEndInStateTwoWithTheInitialValues) {
  struct Case {
    const char* scenario;
    const char* failure;
  };
  // A body that is not JSON, or JSON cut short, is a parse error; a null code or null data is a
  // missing member; a code that differs from "server.success" only by a trailing space or by
  // letter case is still a request error. Each case ends failed with the initial values untouched.
  const Case cases[] = {
      {R"({"package": {"body": "<html>gateway busy</html>"}})", "parse decrypt data error"},
      {R"({"package": {"body": "{\"code\":\"server.success\",\"data\":{\"size\":\"1\""}})",
       "parse decrypt data error"},
      {R"({"package": {"code": null, "size": "1"}})", "member not exist"},
      {R"({"package": {"data": null}})", "member not exist"},
      {R"({"package": {"code": "server.success ", "size": "1"}})", "request error"},
      {R"({"package": {"code": "SERVER.SUCCESS", "size": "1"}})", "request error"},
      {R"({"package": {"code": "server.fail", "size": "1"}})", "request error"},
  };
  // One gateway serves every case; each Play starts a new view of its record, so the request count
  // below covers only the current case.
  LocalGateway gateway;
  for (const Case& c : cases) {
    gateway.Play(c.scenario);
    PackageRun run;
    EXPECT_EQ(run.Finish(), kInfoFailed) << c.scenario;
    EXPECT_EQ(run.thread->failure(), c.failure) << c.scenario;
    ExpectInitialValues(run.record, IsWindows64());
    // Any reply, even a failing one, ends the run after one request; only a failed exchange leads
    // to another attempt.
    EXPECT_EQ(gateway.Requests().size(), 1u) << c.scenario;  // a reply is not retried
  }
}

// Null members are skipped, leaving each field at its initial state, except that a null "size"
// gives 0 rather than the initial package size.
TEST(CReadPkgInfoThread, MissingMembersAreSkipped) {
  LocalGateway gateway;
  gateway.Play(R"({"package": {"versionCode": "1.2.0.5", "md5": null, "downloadUrl": null,
                               "size": null, "installationSize": "abc"}})");
  PackageRun run;
  ASSERT_EQ(run.Finish(), kInfoDone) << run.thread->failure();
  EXPECT_EQ(Text(run.record.GetVersionCode()), "1.2.0.5");
  EXPECT_EQ(run.record.GetMd5(), nullptr);
  EXPECT_EQ(run.record.GetDownloadUrlCount(), 0);
  EXPECT_EQ(run.record.GetPackageSize(), 0);  // no "size": 0, not the initial value
  EXPECT_EQ(run.record.GetInstallationSize(),
            InitialPackageSizes(IsWindows64()).installation_size);  // "abc" reads as 0
}

TEST(CReadPkgInfoThread, SizeZeroFallsBackToTheInitialValueOfTheSystem) {
  LocalGateway gateway;
  // Each of the three scenarios runs for both bitnesses; Play inside the inner loop gives every
  // run a fresh view of the record.
  for (const char* scenario : {R"({"package": {"size": "0", "installationSize": 0}})",
                               R"({"package": {"size": 0, "installationSize": "0"}})",
                               // no "installationSize" at all: the initial size, never 0
                               R"({"package": {"size": "0", "installationSize": null}})"}) {
    for (const bool windows64 : {true, false}) {
      gateway.Play(scenario);
      PackageRun run(windows64);
      ASSERT_EQ(run.Finish(), kInfoDone) << run.thread->failure();
      EXPECT_EQ(run.record.GetPackageSize(), windows64 ? 73064448 : 57401344) << scenario;
      EXPECT_EQ(run.record.GetInstallationSize(), windows64 ? 162037760 : 132968448) << scenario;
    }
  }
}

// For each way the host fails (404, 500, connection closed) the next attempt goes to the address
// with the same target and with the address as its Host header, and that answer fills the record.
TEST(CReadPkgInfoThread, FailedAttemptsOnTheHostFallBackToTheAddress) {
  struct Case {
    const char* host_behaviour;
    const char* host_answer;
  };
  const Case cases[] = {
      {R"({"status": 404})", "127.20.0.1 404"},
      {R"({"status": 500})", "127.20.0.1 500"},
      {R"({"down": true})", "127.20.0.1 down"},
  };
  LocalGateway gateway;
  for (const Case& c : cases) {
    gateway.Play(std::string(R"({"package": {"versionCode": "1.2.0.5"}, "addresses": {"127.20.0.1": )") +
                 c.host_behaviour + "}}");
    PackageRun run;
    ASSERT_EQ(run.Finish(), kInfoDone) << run.thread->failure();
    EXPECT_EQ(Text(run.record.GetVersionCode()), "1.2.0.5");
    EXPECT_EQ(gateway.Answers(), (std::vector<std::string>{c.host_answer, "127.20.0.2 200"}));
    const std::vector<Json::Value> requests = gateway.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["headers"]["Host"].asString(), kAddress);  // the address is the Host
    EXPECT_EQ(requests[1]["target"].asString(), requests[0]["target"].asString());
  }
}

// The recorded answers show two whole rounds failing at host and then address, and the third round
// succeeding at its first attempt, so each round starts again at the host.
TEST(CReadPkgInfoThread, RetriesRoundsUntilABodyArrives) {
  LocalGateway gateway;
  gateway.Play(R"({"package": {"versionCode": "1.2.0.5", "fail_times": 2}})");
  PackageRun run;
  ASSERT_EQ(run.Finish(), kInfoDone) << run.thread->failure();
  EXPECT_EQ(gateway.Answers(), (std::vector<std::string>{"127.20.0.1 500", "127.20.0.2 500",
                                                         "127.20.0.1 500", "127.20.0.2 500",
                                                         "127.20.0.1 200"}));
}

// The gateway is down (both addresses close every connection): the thread keeps asking, host
// then address, until it is stopped; then "user cancel" and state 2.
TEST(CReadPkgInfoThread, StoppingARetryingThreadIsUserCancel) {
  // At least six recorded requests means three full rounds with no end; the record must still be
  // pending then. After Stop the record is failed with the initial values, and every recorded
  // answer alternates host, address.
  LocalGateway gateway;
  gateway.Play(R"({"addresses": {"127.20.0.1": {"down": true}, "127.20.0.2": {"down": true}}})");
  PackageRun run;
  run.thread->Resume();
  ASSERT_TRUE(WaitUntil([&] { return gateway.Requests().size() >= 6; }));
  EXPECT_EQ(run.record.GetState(), kInfoPending);
  run.thread->Stop();
  EXPECT_EQ(FinalState(run.record), kInfoFailed);
  EXPECT_EQ(run.thread->failure(), "user cancel");
  ExpectInitialValues(run.record, IsWindows64());
  const std::vector<std::string> answers = gateway.Answers();
  for (size_t i = 0; i < answers.size(); ++i)
    EXPECT_EQ(answers[i], i % 2 == 0 ? "127.20.0.1 down" : "127.20.0.2 down") << i;
}

// Nothing listens at all (connection refused): the same endless retry, ended by the stop.
TEST(CReadPkgInfoThread, NothingListeningKeepsRetryingUntilStopped) {
  // Addresses with nothing listening, so the gateway records nothing and progress is judged by the
  // fetch wrapper's attempt count instead.
  GatewayEndpoints nowhere;
  nowhere.host = "127.20.0.250";
  nowhere.address = "127.20.0.251";
  PackageRun run(IsWindows64(), L"", nowhere);
  run.thread->Resume();
  ASSERT_TRUE(WaitUntil([&] { return run.attempts.load() >= 6; }));
  EXPECT_EQ(run.record.GetState(), kInfoPending);
  run.thread->Stop();
  EXPECT_EQ(FinalState(run.record), kInfoFailed);
  EXPECT_EQ(run.thread->failure(), "user cancel");
}

// A thread destroyed without Resume publishes no state and sends no request; the gateway is there
// only to show the empty record.
TEST(CReadPkgInfoThread, DestroyingANeverResumedThreadLeavesTheRecordPending) {
  LocalGateway gateway;
  CPkgInfo record(true);
  { CReadPkgInfoThread thread(&record, PkgInfoRequestSetup()); }
  EXPECT_EQ(record.GetState(), kInfoPending);
  EXPECT_TRUE(gateway.Requests().empty());
}

}  // namespace
}  // namespace tavrin
