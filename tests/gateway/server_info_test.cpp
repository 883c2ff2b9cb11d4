/*
 * Tests the record that holds a channel's welcome answer and the reader thread that fills it from
 * a local gateway. Each thread test sets the process-wide channel through ScopedChannel, plays a
 * scenario on LocalGateway and builds a WelcomeRun. WelcomeRun wraps the gateway fetch so that a
 * callback can act on the reader after each attempt. Finish then resumes the thread and reads the
 * state the record settled in. The checks cover that state, what the record and CopySettled hand
 * out, the request the gateway saw and how many attempts were made.
 */
#include "gateway/server_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/support/process_settings.h"
#include "gateway/gateway_fetch.h"
#include "gateway/read_server_info_thread.h"
#include "tests/gateway/local_gateway.h"

namespace tavrin {
namespace {

using testing::FinalState;
using testing::LocalGateway;

// Sets the process-wide channel for one test and empties it again.
class ScopedChannel {
 public:
  // Setting the channel here and emptying it in the destructor keeps it from leaking into later
  // tests, such as the one that expects an empty channel to send nothing.
  explicit ScopedChannel(const std::string& channel) { Set(channel); }
  ~ScopedChannel() { Set(""); }

 private:
  static void Set(const std::string& channel) {
    WithProcessSettings([&](ProcessSettings& settings) { settings.channel = channel; });
  }
};

// A record and its reader against the local gateway; `after_attempt` runs on the reader thread
// after each attempt.
struct WelcomeRun {
  explicit WelcomeRun(std::function<void(CReadServerInfoThread&)> after_attempt = nullptr) {
    ServerInfoRequestSetup setup;
    // The fetch keeps `this` and reads `thread` only when it runs, after the constructor has set
    // it, so a WelcomeRun must stay at the address it was built at.
    setup.fetch = [this, after_attempt](const std::string& host, uint16_t port,
                                        const std::string& path) {
      std::string body = FetchGatewayBody(host, port, path);
      // The callback runs after the fetch has returned and before its body reaches the reader, so
      // a Stop here lands between one attempt and the next.
      if (after_attempt)
        after_attempt(*thread);
      return body;
    };
    // The thread writes into `record`, which is declared before `thread`, so member order destroys
    // the thread first.
    thread = std::make_unique<CReadServerInfoThread>(&record, setup);
  }
  int32_t Finish() {
    // Resume starts the reader; FinalState(record) then gives the state the record settled in,
    // kInfoDone or kInfoFailed in these tests.
    thread->Resume();
    return FinalState(record);
  }

  CServerInfo record;
  std::unique_ptr<CReadServerInfoThread> thread;
};

void ExpectEmpty(CServerInfo& record) {
  EXPECT_STREQ(record.GetWelcomeUrl(), "");
  EXPECT_STREQ(record.GetAdvertisingAccountName(), "");
  EXPECT_STREQ(record.GetAppId(), "");
  EXPECT_STREQ(record.GetAppName(), "");
  EXPECT_FALSE(record.IsFennickOcpc());
}

// One answer that sets every member the record keeps, each to a distinct value, so a swapped
// getter would show.
constexpr char kFullScenario[] = R"({"welcome": {
    "appId": "52806034", "appName": "Tavrin Orvik", "welcomeUrl": "http://127.20.0.7/w?s=1",
    "advertisingAccountName": "acc-7", "fennickOcpc": true}})";

TEST(CServerInfo, StartsPendingAndEmpty) {
  CServerInfo record;
  EXPECT_EQ(record.GetState(), kInfoPending);
  ExpectEmpty(record);
}

// The finish reads the record only once its writer is done with it: while the state is pending
// (the fields may be half written) nothing is handed out; a done or failed record is copied whole.
TEST(CServerInfo, CopiesOnlyASettledRecord) {
  struct Case {
    InfoState publish;
    bool copied;
  };
  const Case cases[] = {{kInfoPending, false}, {kInfoDone, true}, {kInfoFailed, true}};
  for (const auto& c : cases) {
    CServerInfo record;
    WelcomeReply written;
    written.app_name = "Tavrin Orvik";
    written.welcome_url = "http://127.20.0.7/w";
    written.advertising_account_name = "acc-7";
    written.fennick_ocpc = true;
    // Update writes the fields but leaves the state pending; only Publish settles it, and the
    // pending case skips that call.
    record.Update(written);
    if (c.publish != kInfoPending)
      record.Publish(c.publish);
    WelcomeReply out;
    // A sentinel value shows whether CopySettled wrote into `out` at all.
    out.welcome_url = "untouched";
    EXPECT_EQ(record.CopySettled(&out), c.copied) << c.publish;
    if (c.copied) {
      EXPECT_EQ(out.welcome_url, "http://127.20.0.7/w");
      EXPECT_EQ(out.advertising_account_name, "acc-7");
      EXPECT_EQ(out.app_name, "Tavrin Orvik");
      EXPECT_TRUE(out.fennick_ocpc);
    } else {
      EXPECT_EQ(out.welcome_url, "untouched");
      EXPECT_FALSE(out.fennick_ocpc);
    }
  }
  CServerInfo record;
  record.Publish(kInfoDone);
  // A null output gives false even for a settled record.
  EXPECT_FALSE(record.CopySettled(nullptr));
}

TEST(CReadServerInfoThread, FillsTheRecordForTheChannel) {
  ScopedChannel channel("huawei00");
  LocalGateway gateway;
  gateway.Play(kFullScenario);
  WelcomeRun run;
  ASSERT_EQ(run.Finish(), kInfoDone) << run.thread->failure();
  EXPECT_STREQ(run.record.GetWelcomeUrl(), "http://127.20.0.7/w?s=1");
  EXPECT_STREQ(run.record.GetAdvertisingAccountName(), "acc-7");
  EXPECT_STREQ(run.record.GetAppId(), "52806034");
  EXPECT_STREQ(run.record.GetAppName(), "Tavrin Orvik");
  EXPECT_TRUE(run.record.IsFennickOcpc());
  // Exactly one request goes to the gateway address, naming the channel in the query and the
  // address as Host.
  const std::vector<Json::Value> requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["address"].asString(), "127.20.0.1");
  EXPECT_EQ(requests[0]["target"].asString(),
            "/applicationService/channel/welcome?channel=huawei00");
  EXPECT_EQ(requests[0]["headers"]["Host"].asString(), "127.20.0.1");

  // ClearWelcomeUrl empties the URL alone; the other members keep their values.
  run.record.ClearWelcomeUrl();
  EXPECT_STREQ(run.record.GetWelcomeUrl(), "");
  EXPECT_STREQ(run.record.GetAppName(), "Tavrin Orvik");
}

TEST(CReadServerInfoThread, NoChannelSendsNothing) {
  ScopedChannel channel("");
  LocalGateway gateway;
  gateway.Play(kFullScenario);
  WelcomeRun run;
  // With an empty channel the run still settles done, but no request is made and the record stays
  // empty.
  ASSERT_EQ(run.Finish(), kInfoDone) << run.thread->failure();
  ExpectEmpty(run.record);
  EXPECT_TRUE(gateway.Requests().empty());
}

// Bytes of a file name that are not safe on a request line travel percent-encoded.
TEST(CReadServerInfoThread, UnsafeChannelBytesAreEncoded) {
  ScopedChannel channel("a b&x=1");
  LocalGateway gateway;
  gateway.Play(kFullScenario);
  WelcomeRun run;
  ASSERT_EQ(run.Finish(), kInfoDone) << run.thread->failure();
  const std::vector<Json::Value> requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Space, ampersand and equals sign become %20, %26 and %3D, so the channel cannot add parameters
  // of its own to the query.
  EXPECT_EQ(requests[0]["target"].asString(),
            "/applicationService/channel/welcome?channel=a%20b%26x%3D1");
}

// The welcome column of the failure table: only a body that is no JSON fails.
TEST(CReadServerInfoThread, LenientEnvelope) {
  struct Case {
    const char* scenario;
    int32_t state;
    const char* failure;
    const char* app_name;
  };
  // Only the first body is no JSON; a null, other or space-padded code and a null data all settle
  // done with no app name.
  const Case cases[] = {
      {R"({"welcome": {"body": "not json"}})", kInfoFailed, "parse decrypt data error", ""},
      {R"({"welcome": {"code": null, "appName": "x"}})", kInfoDone, "", ""},
      {R"({"welcome": {"code": "server.fail", "appName": "x"}})", kInfoDone, "", ""},
      {R"({"welcome": {"code": "server.success ", "appName": "x"}})", kInfoDone, "", ""},
      {R"({"welcome": {"data": null}})", kInfoDone, "", ""},
      {R"({"welcome": {"appName": "x"}})", kInfoDone, "", "x"},  // other members skipped
  };
  ScopedChannel channel("qihu3600");
  LocalGateway gateway;
  for (const Case& c : cases) {
    gateway.Play(c.scenario);
    WelcomeRun run;
    EXPECT_EQ(run.Finish(), c.state) << c.scenario;
    EXPECT_EQ(run.thread->failure(), c.failure) << c.scenario;
    EXPECT_STREQ(run.record.GetAppName(), c.app_name) << c.scenario;
    // No scenario here sets the URL or the flag, so both stay empty in every case.
    EXPECT_STREQ(run.record.GetWelcomeUrl(), "") << c.scenario;
    EXPECT_FALSE(run.record.IsFennickOcpc()) << c.scenario;
  }
}

TEST(CReadServerInfoThread, ConversionFlagAloneLeavesTheNameEmpty) {
  ScopedChannel channel("jinshan0");
  LocalGateway gateway;
  gateway.Play(R"({"welcome": {"data": {"fennickOcpc": true}}})");
  WelcomeRun run;
  ASSERT_EQ(run.Finish(), kInfoDone) << run.thread->failure();
  EXPECT_TRUE(run.record.IsFennickOcpc());
  EXPECT_STREQ(run.record.GetAppName(), "");
}

// Three attempts on the host, never the address; then the empty body is no JSON.
TEST(CReadServerInfoThread, GivesUpAfterThreeAttemptsOnTheHost) {
  ScopedChannel channel("tengxun0");
  LocalGateway gateway;
  // Each attempt gets status 500, Answers lists each as address and status, and the empty body
  // left after the third fails to parse.
  gateway.Play(R"({"welcome": {"status": 500}})");
  WelcomeRun run;
  ASSERT_EQ(run.Finish(), kInfoFailed);
  EXPECT_EQ(run.thread->failure(), "parse decrypt data error");
  EXPECT_EQ(gateway.Answers(),
            (std::vector<std::string>{"127.20.0.1 500", "127.20.0.1 500", "127.20.0.1 500"}));
  ExpectEmpty(run.record);
}

TEST(CReadServerInfoThread, AnswerOnTheThirdAttempt) {
  ScopedChannel channel("tengxun0");
  LocalGateway gateway;
  // Two failed answers come before the reply, so the third attempt succeeds and Answers counts all
  // three.
  gateway.Play(R"({"welcome": {"appName": "Tavrin Orvik", "fail_times": 2}})");
  WelcomeRun run;
  ASSERT_EQ(run.Finish(), kInfoDone) << run.thread->failure();
  EXPECT_STREQ(run.record.GetAppName(), "Tavrin Orvik");
  EXPECT_EQ(gateway.Answers().size(), 3u);
}

TEST(CReadServerInfoThread, StopAfterAFailedAttemptIsUserCancel) {
  ScopedChannel channel("tengxun0");
  LocalGateway gateway;
  gateway.Play(R"({"welcome": {"status": 404}})");
  // Stopping the thread after the first 404 ends the run as a user cancel with no second attempt.
  WelcomeRun run([](CReadServerInfoThread& thread) { thread.Stop(); });
  ASSERT_EQ(run.Finish(), kInfoFailed);
  EXPECT_EQ(run.thread->failure(), "user cancel");
  EXPECT_EQ(gateway.Answers(), std::vector<std::string>{"127.20.0.1 404"});
  ExpectEmpty(run.record);
}

}  // namespace
}  // namespace tavrin
