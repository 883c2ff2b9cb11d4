/*
 * Checks that ParseUrl returns the host, port and path of a good address without writing a logger
 * event. Each address it cannot split raises "init url failed" and writes one vSoftDownloadError
 * event with fixed error_type and error_status texts.
 */
#include <gtest/gtest.h>

#include "net/url.h"
#include "tests/net/net_test_support.h"

namespace tavrin {
namespace {

using testing::FailureText;

class ParseUrlTest : public testing::NetTest {};

TEST_F(ParseUrlTest, GoodAddressReportsNothing) {
  const UrlParts parts = ParseUrl("http://127.20.0.3:8080/pkg/a.exe");
  EXPECT_EQ(parts.host, "127.20.0.3");
  EXPECT_EQ(parts.port, 8080);
  EXPECT_EQ(parts.path, "/pkg/a.exe");
  EXPECT_TRUE(logger_.events().empty());
}

TEST_F(ParseUrlTest, FailedSplitReportsAndRaisesInitUrlFailed) {
  for (const char* url : {"http://host:80:1/x", "http://host/"}) {
    EXPECT_EQ(FailureText([url] { ParseUrl(url); }), "init url failed") << url;
  }
  // There are two refused addresses, so exactly two events must be logged, one for each failure.
  const auto events = logger_.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) {
    EXPECT_EQ(event.name, "vSoftDownloadError");
    EXPECT_EQ(event.strings.at("error_type"), "获取下载信息线程出错");
    EXPECT_EQ(event.strings.at("error_status"), "初始化失败");
  }
}

}  // namespace
}  // namespace tavrin
