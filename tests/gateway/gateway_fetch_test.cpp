#include "gateway/gateway_fetch.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/gateway/local_gateway.h"

namespace tavrin {
namespace {

using testing::LocalGateway;

constexpr char kPath[] = "/applicationService/app/installerConfig?appId=52806034";

TEST(FetchGatewayBody, BodyOfAnOkReplyElseEmpty) {
  struct Case {
    const char* scenario;
    const char* host;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"installer_config": {"gif_url": "http://127.20.0.7/b.gif"}})", "127.20.0.1",
       R"({"code": "server.success", "data": {"ProductsShow": {"gif_url": "http://127.20.0.7/b.gif"}}})"},
      {R"({"installer_config": {"body": "garbage"}})", "127.20.0.2", "garbage"},
      {R"({"installer_config": {"status": 404, "body": "not for you"}})", "127.20.0.1", ""},
      {R"({"installer_config": {"status": 500}})", "127.20.0.1", ""},
      {R"({"installer_config": {"down": true}})", "127.20.0.1", ""},
      {"{}", "127.20.0.250", ""},  // nothing listens there: no exception, an empty text
  };
  LocalGateway gateway;
  for (const Case& c : cases) {
    gateway.Play(c.scenario);
    EXPECT_EQ(FetchGatewayBody(c.host, 80, kPath), c.expected) << c.scenario;
  }
}

// The 5 s receive time-out ends an attempt whose reply stalls longer (the gateway answers after
// 8 s, which would give a body without the time-out).
TEST(FetchGatewayBody, StalledReplyEndsWithTheReceiveTimeout) {
  LocalGateway gateway;
  gateway.Play(R"({"installer_config": {"delay_ms": 8000}})");
  EXPECT_EQ(FetchGatewayBody("127.20.0.1", 80, kPath), "");
  EXPECT_EQ(gateway.Answers(), std::vector<std::string>{"127.20.0.1 200"});
}

}  // namespace
}  // namespace tavrin
