/*
 * Checks how ParseWelcomeReply turns a gateway body into a WelcomeReply. Members are taken from
 * the data object of a body whose code is "server.success", and the other JSON bodies shown give
 * the empty reply. Only a body that is no JSON throws a Failure. The member cases fix how numbers,
 * texts, null and objects convert.
 */
#include "gateway/welcome_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "core/support/failure.h"

namespace tavrin {
namespace {

TEST(WelcomeReply, ReadsEveryMember) {
  const WelcomeReply parsed = ParseWelcomeReply(
      R"({"code":"server.success","data":{"appId":"52806034","appName":"Tavrin Orvik",)"
      R"("welcomeUrl":"http://127.20.0.7/w?c=1","advertisingAccountName":"acc-7",)"
      R"("fennickOcpc":true}})");
  EXPECT_EQ(parsed.app_id, "52806034");
  EXPECT_EQ(parsed.app_name, "Tavrin Orvik");
  EXPECT_EQ(parsed.welcome_url, "http://127.20.0.7/w?c=1");
  EXPECT_EQ(parsed.advertising_account_name, "acc-7");
  EXPECT_TRUE(parsed.fennick_ocpc);
}

TEST(WelcomeReply, LenientEnvelopeGivesTheEmptyRecord) {
  // A missing code, another code, or one with a trailing space rejects the envelope; so does data
  // that is absent or no object, an array body or an empty object.
  for (const char* body : {
           R"({"data":{"appName":"x","fennickOcpc":true}})",
           R"({"code":"server.fail","data":{"appName":"x","fennickOcpc":true}})",
           R"({"code":"server.success ","data":{"appName":"x"}})",
           R"({"code":"server.success"})",
           R"({"code":"server.success","data":"x"})",
           R"([1,2])",
           R"({})",
       }) {
    const WelcomeReply parsed = ParseWelcomeReply(body);
    EXPECT_TRUE(parsed.app_name.empty()) << body;
    EXPECT_TRUE(parsed.app_id.empty()) << body;
    EXPECT_TRUE(parsed.welcome_url.empty()) << body;
    EXPECT_TRUE(parsed.advertising_account_name.empty()) << body;
    EXPECT_FALSE(parsed.fennick_ocpc) << body;
  }
}

TEST(WelcomeReply, InvalidBodyFails) {
  // The third body lacks its closing brace, so it is no JSON either.
  for (const char* body : {"", "garbage", R"({"code":"server.success","data":{})"}) {
    try {
      ParseWelcomeReply(body);
      ADD_FAILURE() << "no failure for " << body;
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.what(), "parse decrypt data error");
    }
  }
}

TEST(WelcomeReply, MemberForms) {
  struct Case {
    const char* data;
    std::string app_name;
    bool fennick_ocpc;
  };
  const Case cases[] = {
      {R"({"fennickOcpc":true})", "", true},  // flag on, name empty
      {R"({"fennickOcpc":1})", "", true},
      {R"({"fennickOcpc":0})", "", false},
      {R"({"fennickOcpc":"true"})", "", false},  // a text has no boolean form
      {R"({"fennickOcpc":null})", "", false},
      {R"({"appName":42})", "42", false},
      {R"({"appName":{"zh":"x"}})", "", false},
  };
  for (const Case& c : cases) {
    const WelcomeReply parsed =
        ParseWelcomeReply(std::string(R"({"code":"server.success","data":)") + c.data + "}");
    EXPECT_EQ(parsed.app_name, c.app_name) << c.data;
    EXPECT_EQ(parsed.fennick_ocpc, c.fennick_ocpc) << c.data;
  }
}

}  // namespace
}  // namespace tavrin
