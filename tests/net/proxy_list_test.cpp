/*
 * Checks how ApplyProxyList picks an http proxy out of a semicolon-separated list into a
 * ProxySetting. An entry qualifies when it has no scheme, an empty scheme or the lower-case scheme
 * http, and also a non-empty host. The last qualifying entry wins, and a list without one leaves
 * the setting as it was.
 */
#include "net/proxy_list.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

ProxySetting Apply(const std::string& list) {
  ProxySetting setting;
  ApplyProxyList(list, &setting);
  return setting;
}

TEST(ProxyList, LastQualifyingEntryWins) {
  const ProxySetting plain = Apply("https=p1:1;http=p2:2;p3:3");
  EXPECT_EQ(plain.kind, 1);
  EXPECT_EQ(plain.host, "p3");
  EXPECT_EQ(plain.port, 3);
  const ProxySetting http = Apply("http=p2:2;https=p1:1");
  EXPECT_EQ(http.kind, 1);
  EXPECT_EQ(http.host, "p2");
  EXPECT_EQ(http.port, 2);
}

TEST(ProxyList, EntriesThatNeverQualify) {
  for (const char* list : {"HTTP=p4:4", "https=p:1", "ftp=p:1", "socks=p:1", "", ";;", "http=:8",
                           "=:1"}) {
    const ProxySetting setting = Apply(list);
    EXPECT_EQ(setting.kind, 0) << list;
    EXPECT_EQ(setting.host, "") << list;
  }
}

TEST(ProxyList, PortRulesAndUnchangedSetting) {
  EXPECT_EQ(Apply("p").port, 0);
  EXPECT_EQ(Apply("p").kind, 1);
  // The port is read up to the first non-digit, so 12x gives 12; a missing port gives 0.
  EXPECT_EQ(Apply("=p:12x").port, 12);
  EXPECT_EQ(Apply("=p:12x").host, "p");
  ProxySetting kept{1, "old", 9};
  ApplyProxyList("https=new:1", &kept);
  EXPECT_EQ(kept.host, "old");
  EXPECT_EQ(kept.port, 9);
}

}  // namespace
}  // namespace tavrin
