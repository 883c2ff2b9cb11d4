/*
 * Checks how the welcome page address is built from one set of visitor inputs. The default
 * address, or a gateway address that passes IsOpenableWebAddress, gets the _channel, _mid, cam,
 * app_version and time_stamp parameters, then a session_id that is the MD5 hex of everything
 * before it. Only gateway addresses also get ad_account and the URL-encoded default address.
 * Inputs builds a fixed input set, so each test changes only the gateway or a single field.
 */
#include "core/app/welcome_address.h"

#include <gtest/gtest.h>

#include "telemetry/md5.h"

namespace tavrin {
namespace {

// Fixed inputs shared by every test. An empty gateway makes BuildWelcomeAddress fall back to
// default_address.
WelcomeInputs Inputs(const std::string& gateway) {
  WelcomeInputs in;
  in.gateway_address = gateway;
  in.default_address = "https://127.20.0.7/welcome";
  in.channel = "huawei00";
  in.mid = "MID01";
  in.cam = "0123456789abcdef0123456789abcdef";
  in.app_version = "2.0.1.5";
  in.time_stamp = 1765500000;
  in.ad_account = "acct_7";
  return in;
}

TEST(WelcomeAddress, DefaultAddressCarriesTheVisitorParameters) {
  const WelcomeAddress w = BuildWelcomeAddress(Inputs(""));
  EXPECT_FALSE(w.from_gateway);
  const std::string before_session =
      "https://127.20.0.7/welcome?_channel=huawei00&_mid=MID01&cam=0123456789abcdef0123456789abcdef"
      "&app_version=2.0.1.5&time_stamp=1765500000";
  // The session id is hashed over the whole address up to that point, so on the default path it
  // comes after the five visitor parameters and is appended last.
  EXPECT_EQ(w.session_id, Md5Hex(before_session));
  EXPECT_EQ(w.address, before_session + "&session_id=" + w.session_id);
}

TEST(WelcomeAddress, GatewayAddressGetsTheAccountAndTheEncodedDefault) {
  const WelcomeAddress w = BuildWelcomeAddress(Inputs("http://127.20.0.7/w?x=1"));
  EXPECT_TRUE(w.from_gateway);
  // rfind(prefix, 0) == 0 is a starts-with test; the gateway's own query x=1 is kept and continued
  // with '&'.
  EXPECT_EQ(w.address.rfind("http://127.20.0.7/w?x=1&_channel=huawei00&_mid=MID01", 0), 0u);
  // On the gateway path session_id is followed by ad_account and def_welcom_url, whose value is
  // default_address passed through UrlEncode, so ':' and '/' become %3A and %2F.
  const std::string tail = "&session_id=" + w.session_id +
                           "&ad_account=acct_7&def_welcom_url=https%3A%2F%2F127.20.0.7%2Fwelcome";
  ASSERT_GE(w.address.size(), tail.size());
  EXPECT_EQ(w.address.substr(w.address.size() - tail.size()), tail);
}

TEST(WelcomeAddress, SeparatorDependsOnTheAddress) {
  // A bare path gets '?', while a trailing '?' or '&' is continued directly, so none of the three
  // addresses gets a doubled separator.
  EXPECT_EQ(BuildWelcomeAddress(Inputs("http://h/w?")).address.rfind("http://h/w?_channel=", 0), 0u);
  EXPECT_EQ(BuildWelcomeAddress(Inputs("http://h/w")).address.rfind("http://h/w?_channel=", 0), 0u);
  EXPECT_EQ(BuildWelcomeAddress(Inputs("http://h/w?a=1&")).address.rfind("http://h/w?a=1&_channel=", 0),
            0u);
}

TEST(WelcomeAddress, OnlyWebAddressesFromTheGatewayAreOpened) {
  struct Case {
    const char* address;
    bool openable;
  };
  const Case cases[] = {
      {"http://127.20.0.7/w", true},         {"HTTPS://example.test/x?y=1", true},
      {"file:///C:/Windows/system32/calc.exe", false},
      {"C:\\Windows\\system32\\cmd.exe", false},
      {"javascript:alert(1)", false},        {"http://", false},
      {"http:///path", false},               {"http://h/a b", false},
      {"http://h/\" --new-window", false},   {"http://h/\r\nx", false},
      {"", false},                           {"ftp://h/x", false},
  };
  // Every rejected address must also make BuildWelcomeAddress ignore the gateway and start from
  // the default address. The rejected cases cover other schemes, a missing host, spaces, quotes,
  // line breaks and the empty string; the scheme match ignores case.
  for (const auto& c : cases) {
    EXPECT_EQ(IsOpenableWebAddress(c.address), c.openable) << c.address;
    const WelcomeAddress w = BuildWelcomeAddress(Inputs(c.address));
    EXPECT_EQ(w.from_gateway, c.openable) << c.address;
    if (!c.openable) {
      EXPECT_EQ(w.address.rfind("https://127.20.0.7/welcome?_channel=", 0), 0u) << c.address;
    }
  }
}

// Spaces, quotes, angle brackets and '#' in parameter values are percent-escaped, with a space as
// %20 here rather than UrlEncode's '+', so the finished gateway address still passes
// IsOpenableWebAddress.
TEST(WelcomeAddress, ValuesThatWouldBreakTheAddressAreEscaped) {
  WelcomeInputs in = Inputs("http://127.20.0.7/w");
  in.channel = "a b";
  in.ad_account = "x\" y<z>#";
  const WelcomeAddress w = BuildWelcomeAddress(in);
  EXPECT_NE(w.address.find("_channel=a%20b&"), std::string::npos) << w.address;
  EXPECT_NE(w.address.find("&ad_account=x%22%20y%3Cz%3E%23&"), std::string::npos) << w.address;
  EXPECT_TRUE(IsOpenableWebAddress(w.address));
}

}  // namespace
}  // namespace tavrin
