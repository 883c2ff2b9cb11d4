/*
 * Checks that the network check sends one event per kind, proxy and resolver, while still storing
 * every later value in the process settings. Events go to the fake logger installed by NetTest,
 * and the first call of each kind decides that event's properties.
 */
#include "telemetry/network_check.h"

#include <gtest/gtest.h>

#include "core/support/process_settings.h"
#include "tests/net/net_test_support.h"

namespace tavrin {
namespace {

class NetworkCheckTest : public testing::NetTest {};

TEST_F(NetworkCheckTest, OneEventPerKindAndEveryNoteStored) {
  ReportProxyUse(1, "127.20.0.8", 3128);
  ReportResolverUse(1, "127.20.0.53");
  ReportProxyUse(0, "127.20.0.9", 1);
  ReportResolverUse(1, "127.20.0.54");
  const auto events = logger_.events_named("vNetworkCheck");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].strings.at("network_type"), "网络代理");
  EXPECT_EQ(events[0].ints.at("conn_type"), 1);
  EXPECT_EQ(events[0].strings.at("host_name"), "127.20.0.8");
  EXPECT_EQ(events[1].strings.at("network_type"), "DNS解析");
  EXPECT_EQ(events[1].ints.at("conn_type"), 1);
  EXPECT_EQ(events[1].strings.at("host_name"), "127.20.0.53");
  // The later calls sent no event, but their values, including proxy kind 0, are what the settings
  // now hold.
  WithProcessSettings([](ProcessSettings& s) {
    EXPECT_EQ(s.proxy_kind, 0);
    EXPECT_EQ(s.proxy_host, "127.20.0.9");
    EXPECT_EQ(s.proxy_port, 1);
    EXPECT_EQ(s.resolver_mode, 1);
    EXPECT_EQ(s.resolver_server, "127.20.0.54");
  });
}

}  // namespace
}  // namespace tavrin
