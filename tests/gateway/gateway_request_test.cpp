/*
 * Covers the gateway request layer: the byte-exact query paths and their percent-encoding, the
 * retry rules that drive a GatewayFetch callback under an IGatewayControl, and the checks made on
 * parsed JSON replies. ScriptedFetch stands in for the network: it gives each attempt the next
 * scripted answer and records which host was asked. FakeControl records pauses and raises the stop
 * flag on demand. Together they let the tests read back which hosts were tried, how many 300 ms
 * pauses fell between rounds, and when a stop becomes a "user cancel" failure.
 */
#include "gateway/gateway_request.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/support/failure.h"

namespace tavrin {
namespace {

TEST(GatewayPath, PackagePathIsByteExact) {
  struct Case {
    std::string version_code;
    bool windows64;
    std::string expected;
  };
  // An empty version code is sent as 0.9.0.1. packageSystemSupport is 2 for 64-bit Windows and 1
  // otherwise.
  const Case cases[] = {
      {"", true,
       "/applicationService/installer/getAppVersion?appId=52806034&versionCode=0.9.0.1"
       "&packageSystemSupport=2"},
      {"", false,
       "/applicationService/installer/getAppVersion?appId=52806034&versionCode=0.9.0.1"
       "&packageSystemSupport=1"},
      {"1.2.0.5", true,
       "/applicationService/installer/getAppVersion?appId=52806034&versionCode=1.2.0.5"
       "&packageSystemSupport=2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildPackagePath(c.version_code, c.windows64), c.expected) << c.version_code;
}

TEST(GatewayPath, WelcomeAndInstallerConfigPathsAreByteExact) {
  EXPECT_EQ(BuildWelcomePath("huawei00"), "/applicationService/channel/welcome?channel=huawei00");
  EXPECT_EQ(BuildWelcomePath("b_c"), "/applicationService/channel/welcome?channel=b_c");
  EXPECT_EQ(BuildInstallerConfigPath(), "/applicationService/app/installerConfig?appId=52806034");
}

// Values from file names and foreign version resources must not break the request line.
TEST(GatewayPath, UnsafeQueryBytesArePercentEncoded) {
  struct Case {
    std::string value;
    std::string expected;
  };
  // Letters, digits and - . _ ~ pass through unchanged. Every other byte becomes %XX in upper-case
  // hex, one escape per byte, including multi-byte UTF-8, CR, LF, "/", "?" and "#".
  const Case cases[] = {
      {"Az09-._~", "Az09-._~"},
      {"a b", "a%20b"},
      {"a&x=1", "a%26x%3D1"},
      {"50%", "50%25"},
      {"1.0\r\nX: y", "1.0%0D%0AX%3A%20y"},
      {"\xE4\xB8\xAD", "%E4%B8%AD"},
      {std::string("a\0b", 3), "a%00b"},
      {"a#b?c/d", "a%23b%3Fc%2Fd"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EncodeQueryValue(c.value), c.expected);
  // The builders encode values themselves, so callers pass raw text.
  EXPECT_EQ(BuildWelcomePath("a b&c"), "/applicationService/channel/welcome?channel=a%20b%26c");
  EXPECT_EQ(BuildPackagePath("1.0 beta", true),
            "/applicationService/installer/getAppVersion?appId=52806034&versionCode=1.0%20beta"
            "&packageSystemSupport=2");
}

// A scripted gateway: each attempt takes the next answer (a body, "" for none, or kRaise).
class ScriptedFetch {
 public:
  // This answer makes the fetch throw a Failure, as a failed connection would.
  static constexpr const char* kRaise = "<raise>";

  // Copied into a deque so answers can be taken from the front.
  explicit ScriptedFetch(std::vector<std::string> answers)
      : answers_(answers.begin(), answers.end()) {}

  GatewayFetch Bind() {
    // The lambda captures this, so the ScriptedFetch must outlive every call to it. Port 80 and
    // path "/p" are checked on every attempt.
    return [this](const std::string& host, uint16_t port, const std::string& path) {
      // The host is recorded before on_call runs, so the count on_call sees includes the current
      // attempt.
      calls.push_back(host);
      EXPECT_EQ(port, 80);
      EXPECT_EQ(path, "/p");
      if (on_call)
        on_call(calls.size());
      if (answers_.empty())
        return std::string();
      const std::string answer = answers_.front();
      answers_.pop_front();
      if (answer == kRaise)
        throw Failure("Connect failed");
      return answer;
    };
  }

  std::vector<std::string> calls;  // host of each attempt, in order
  // Optional hook that runs on each attempt with the attempt count, used to raise a stop
  // mid-request.
  std::function<void(size_t)> on_call;

 private:
  std::deque<std::string> answers_;
};

class FakeControl : public IGatewayControl {
 public:
  bool StopRequested() override { return stop; }
  // Only records the pause, so the tests run without waiting.
  void Pause(uint32_t milliseconds) override { pauses.push_back(milliseconds); }

  bool stop = false;
  std::vector<uint32_t> pauses;
};

GatewayEndpoints TestEndpoints() {
  GatewayEndpoints endpoints;
  endpoints.host = "gw.test";
  endpoints.address = "127.20.0.2";
  return endpoints;
}

// Returns what() of a thrown Failure, or "(no failure)" when none is thrown. Exceptions of other
// types are not caught.
std::string FailureText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "(no failure)";
}

TEST(PackageRequest, AsksTheHostThenTheAddressAndRetriesAfterAPause) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::vector<std::string> expected_calls;
    size_t expected_pauses;
  };
  const std::string host = "gw.test", address = "127.20.0.2";
  // A round asks the host, then the address, and a throw counts like an empty reply. A round ends
  // early on a body. Each new round follows a 300 ms pause, with none before the first. Five
  // empties push the body to the address in round three: six calls and two pauses.
  const Case cases[] = {
      {"host answers", {"{}"}, {host}, 0},
      {"address answers", {"", "{}"}, {host, address}, 0},
      {"host raises", {ScriptedFetch::kRaise, "{}"}, {host, address}, 0},
      {"second round", {"", ScriptedFetch::kRaise, "{}"}, {host, address, host}, 1},
      {"third round by address", {"", "", "", "", "", "{}"}, {host, address, host, address, host,
                                                               address}, 2},
  };
  for (const Case& c : cases) {
    ScriptedFetch fetch(c.answers);
    FakeControl control;
    EXPECT_EQ(RequestPackageBody(fetch.Bind(), control, TestEndpoints(), "/p"), "{}") << c.name;
    EXPECT_EQ(fetch.calls, c.expected_calls) << c.name;
    EXPECT_EQ(control.pauses, std::vector<uint32_t>(c.expected_pauses, 300u)) << c.name;
  }
}

TEST(PackageRequest, NeverGivesUpUntilStopped) {
  ScriptedFetch fetch({});
  FakeControl control;
  // The stop rises on the 200th attempt, which ends round 100 at the address. Only 99 pauses fell
  // between those rounds.
  fetch.on_call = [&](size_t calls) { control.stop = calls >= 200; };
  EXPECT_EQ(FailureText([&] { RequestPackageBody(fetch.Bind(), control, TestEndpoints(), "/p"); }),
            "user cancel");
  EXPECT_EQ(fetch.calls.size(), 200u);
  EXPECT_EQ(control.pauses.size(), 99u);
}

TEST(PackageRequest, StopEndsTheRequestWithUserCancel) {
  {  // asked to stop before the first attempt: nothing is sent
    ScriptedFetch fetch({"{}"});
    FakeControl control;
    control.stop = true;
    EXPECT_EQ(
        FailureText([&] { RequestPackageBody(fetch.Bind(), control, TestEndpoints(), "/p"); }),
        "user cancel");
    // The stop is checked before any attempt is sent.
    EXPECT_TRUE(fetch.calls.empty());
  }
  {  // stopped during the host attempt: no address attempt follows
    ScriptedFetch fetch({"", "{}"});
    FakeControl control;
    fetch.on_call = [&](size_t) { control.stop = true; };
    EXPECT_EQ(
        FailureText([&] { RequestPackageBody(fetch.Bind(), control, TestEndpoints(), "/p"); }),
        "user cancel");
    // The stop is checked between the host and address attempts.
    EXPECT_EQ(fetch.calls, std::vector<std::string>{"gw.test"});
  }
  {  // a body that arrives with the stop still counts as a stop
    ScriptedFetch fetch({"", "{}"});
    FakeControl control;
    // The second attempt returns a body as the stop rises. It still ends as user cancel, so the
    // stop is checked after a successful attempt too.
    fetch.on_call = [&](size_t calls) { control.stop = calls == 2; };
    EXPECT_EQ(
        FailureText([&] { RequestPackageBody(fetch.Bind(), control, TestEndpoints(), "/p"); }),
        "user cancel");
  }
}

TEST(WelcomeRequest, AtMostThreeAttemptsOnTheHostOnly) {
  struct Case {
    std::vector<std::string> answers;
    std::string expected_body;
    size_t expected_calls;
  };
  // Only the host is tried, at most three times, with a 300 ms pause between tries. When all three
  // fail, the result is an empty body rather than a Failure, and the fourth answer is never used.
  const Case cases[] = {
      {{"{}"}, "{}", 1},
      {{"", ScriptedFetch::kRaise, "{}"}, "{}", 3},
      {{"", "", "", "{}"}, "", 3},
  };
  for (const Case& c : cases) {
    ScriptedFetch fetch(c.answers);
    FakeControl control;
    EXPECT_EQ(RequestWelcomeBody(fetch.Bind(), control, TestEndpoints(), "/p"), c.expected_body);
    EXPECT_EQ(fetch.calls, std::vector<std::string>(c.expected_calls, "gw.test"));
    EXPECT_EQ(control.pauses, std::vector<uint32_t>(c.expected_calls - 1, 300u));
  }
}

TEST(WelcomeRequest, StopAfterAFailedAttemptIsUserCancel) {
  ScriptedFetch fetch({"", "{}"});
  FakeControl control;
  fetch.on_call = [&](size_t) { control.stop = true; };
  EXPECT_EQ(FailureText([&] { RequestWelcomeBody(fetch.Bind(), control, TestEndpoints(), "/p"); }),
            "user cancel");
  EXPECT_EQ(fetch.calls.size(), 1u);

  // A body that arrives with the stop is still taken: the welcome request checks after failures.
  ScriptedFetch answered({"{}"});
  FakeControl stopped;
  answered.on_call = [&](size_t) { stopped.stop = true; };
  // Unlike the package request, a body that arrives is returned even with the stop raised.
  EXPECT_EQ(RequestWelcomeBody(answered.Bind(), stopped, TestEndpoints(), "/p"), "{}");
}

TEST(GatewayEnvelope, StrictCheckFailureTexts) {
  struct Case {
    std::string body;
    std::string expected;  // failure text, or "ok"
  };
  // Text that does not parse as one JSON value, including trailing text, gives "parse decrypt data
  // error". A non-object, or a missing code or data member, gives "member not exist". A code other
  // than exactly "server.success", in case, spacing or type, gives "request error". That check
  // comes before the data type, so "server.fail" with string data is a request error. Only after
  // that does non-object data give "member not exist". Whitespace around the JSON is accepted.
  const Case cases[] = {
      {"", "parse decrypt data error"},
      {"<html>busy</html>", "parse decrypt data error"},
      {R"({"code":"server.success","data":{})", "parse decrypt data error"},
      {R"({"code":"server.success","data":{}} trailing)", "parse decrypt data error"},
      {R"({"data":{}})", "member not exist"},
      {R"({"code":"server.success"})", "member not exist"},
      {R"([{"code":"server.success","data":{}}])", "member not exist"},
      {R"("server.success")", "member not exist"},
      {R"({"code":"server.success ","data":{}})", "request error"},
      {R"({"code":"SERVER.SUCCESS","data":{}})", "request error"},
      {R"({"code":"","data":{}})", "request error"},
      {R"({"code":null,"data":{}})", "request error"},
      {R"({"code":["server.success"],"data":{}})", "request error"},
      {R"({"code":"server.fail","data":"x"})", "request error"},
      {R"({"code":"server.success","data":"x"})", "member not exist"},
      {R"({"code":"server.success","data":null})", "member not exist"},
      {R"({"code":"server.success","data":{}})", "ok"},
      {" {\"code\":\"server.success\",\"data\":{}}\r\n", "ok"},
  };
  for (const Case& c : cases) {
    // Parse and check failures both surface here as a Failure.
    const std::string outcome = FailureText([&] { CheckStrictEnvelope(ParseGatewayReply(c.body)); });
    EXPECT_EQ(outcome, c.expected == "ok" ? "(no failure)" : c.expected) << c.body;
  }
}

TEST(GatewayEnvelope, LenientPayloadOnlyForSuccessWithAnObject) {
  EXPECT_NE(FindLenientPayload(ParseGatewayReply(R"({"code":"server.success","data":{}})")),
            nullptr);
  // No Failure is thrown for these. A case variant of the code, a missing member, non-object data
  // or a non-object top level each give nullptr.
  for (const char* body : {R"({"data":{}})", R"({"code":"server.success"})",
                           R"({"code":"Server.Success","data":{}})",
                           R"({"code":"server.success","data":1})", "[]", "7"}) {
    EXPECT_EQ(FindLenientPayload(ParseGatewayReply(body)), nullptr) << body;
  }
}

TEST(GatewayEnvelope, StringAndBooleanForms) {
  const Json::Value v = ParseGatewayReply(
      R"({"s":"x y","i":-12,"u":18446744073709551615,"r":2.5,"t":true,"f":false,"n":null,)"
      R"("a":[1],"o":{}})");
  struct Case {
    const char* name;
    bool has_form;
    std::string text;
    bool boolean;
  };
  // Strings come back unchanged, and numbers as their decimal text, including the largest unsigned
  // 64-bit value. Booleans become "true" or "false", and null becomes empty text. Arrays and
  // objects have no string form. BooleanForm is true for true and for these non-zero numbers. It
  // is false for strings, null, false, arrays and objects.
  const Case cases[] = {
      {"s", true, "x y", false},
      {"i", true, "-12", true},
      {"u", true, "18446744073709551615", true},
      {"r", true, "2.5", true},
      {"t", true, "true", true},
      {"f", true, "false", false},
      {"n", true, "", false},
      {"a", false, "", false},
      {"o", false, "", false},
  };
  for (const Case& c : cases) {
    std::string text = "unchanged";
    EXPECT_EQ(StringForm(v[c.name], &text), c.has_form) << c.name;
    // The text is compared only when a form exists.
    if (c.has_form) {
      EXPECT_EQ(text, c.text) << c.name;
    }
    EXPECT_EQ(BooleanForm(v[c.name]), c.boolean) << c.name;
  }
}

}  // namespace
}  // namespace tavrin
