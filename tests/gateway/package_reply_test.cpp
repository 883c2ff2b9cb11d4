/*
 * Tests of the package reply parser, called directly with no gateway or thread: the initial sizes
 * chosen by the system's bitness, how each member of "data" is read through its string form, when
 * the package and installation sizes fall back to those initial sizes, which envelope failures
 * come out as a Failure with a fixed text, and the order SortAddressesByWeight leaves download
 * addresses in. Reply bodies are built by wrapping a "data" object in the success envelope.
 */
#include "gateway/package_reply.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/support/failure.h"

namespace tavrin {
namespace {

// The data text is pasted in unchanged, so it must itself be JSON; a malformed argument makes the
// whole body unreadable rather than just the member.
std::string Reply(const std::string& data) {
  return R"({"code":"server.success","data":)" + data + "}";
}

TEST(InitialPackageSizes, DependOnTheSystemsBitness) {
  EXPECT_EQ(InitialPackageSizes(true).package_size, 73064448);
  EXPECT_EQ(InitialPackageSizes(true).installation_size, 162037760);
  EXPECT_EQ(InitialPackageSizes(false).package_size, 57401344);
  EXPECT_EQ(InitialPackageSizes(false).installation_size, 132968448);
}

// Sizes are accepted both as strings and as numbers, an unknown member ("extra") is ignored, and
// the single downloadUrl becomes one address with kind 0 and weight 0.
TEST(PackageReply, ReadsEveryMemberByItsStringForm) {
  const PackageReply parsed = ParsePackageReply(
      Reply(R"({"downloadUrl":"http://127.20.0.3/p.exe","softwareCode":"tavrinorvik",)"
            R"("versionCode":"1.2.0.5","size":"4194304","installationSize":16777216,)"
            R"("md5":"0123456789abcdef0123456789abcdef","extra":1})"),
      InitialPackageSizes(true));
  EXPECT_EQ(parsed.software_code, "tavrinorvik");
  EXPECT_EQ(parsed.version_code, "1.2.0.5");
  EXPECT_EQ(parsed.package_size, 4194304);
  EXPECT_EQ(parsed.installation_size, 16777216);
  EXPECT_EQ(parsed.md5, "0123456789abcdef0123456789abcdef");
  ASSERT_EQ(parsed.addresses.size(), 1u);
  EXPECT_EQ(parsed.addresses[0].url, "http://127.20.0.3/p.exe");
  EXPECT_EQ(parsed.addresses[0].kind, 0);
  EXPECT_EQ(parsed.addresses[0].weight, 0u);
}

TEST(PackageReply, SizesFallBackOnlyWhenGivenAsZeroOrUnreadable) {
  struct Case {
    std::string member;  // JSON text of the "size" member, or empty for no member
    int64_t expected_64;
    int64_t expected_32;
  };
  // Read down the rows: absent gives 0, but zero, null, unreadable or negative text gives the
  // initial size; leading digits are kept ("123abc" is 123, " 42" is 42); a fraction is cut to
  // 1024; a value past the range clamps to INT64_MAX; an array has no string form and counts as
  // absent.
  const Case cases[] = {
      {"", 0, 0},  // absent: 0, not the initial value
      {"0", 73064448, 57401344},
      {"\"0\"", 73064448, 57401344},
      {"\"abc\"", 73064448, 57401344},
      {"\"\"", 73064448, 57401344},
      {"null", 73064448, 57401344},
      {"\"-5\"", 73064448, 57401344},  // a negative count of bytes falls back too
      {"\"123abc\"", 123, 123},
      {"\" 42\"", 42, 42},
      {"1024.75", 1024, 1024},
      {"\"99999999999999999999\"", INT64_MAX, INT64_MAX},
      {"[1]", 0, 0},  // no string form: skipped as if absent
  };
  for (const Case& c : cases) {
    // An empty member text leaves the data object as "{}", so the first and last rows really test
    // a reply with no size at all.
    const std::string member = c.member.empty() ? "" : "\"size\":" + c.member;
    EXPECT_EQ(ParsePackageReply(Reply("{" + member + "}"), InitialPackageSizes(true)).package_size,
              c.expected_64)
        << c.member;
    EXPECT_EQ(ParsePackageReply(Reply("{" + member + "}"), InitialPackageSizes(false)).package_size,
              c.expected_32)
        << c.member;
    const std::string installation = c.member.empty() ? "" : "\"installationSize\":" + c.member;
    // Same rule with its own fallback; and a missing (or unreadable) installation size is the
    // initial one too, so the free-space check never passes on a size of 0.
    const int64_t installation_64 =
        (c.expected_64 == 73064448 || c.expected_64 == 0) ? 162037760 : c.expected_64;
    // Worked through: the "123abc" row expects 123, so installation_64 is 123; the absent row
    // expects 0 and the "0" row expects 73064448, and both map to 162037760.
    EXPECT_EQ(ParsePackageReply(Reply("{" + installation + "}"), InitialPackageSizes(true))
                  .installation_size,
              installation_64)
        << c.member;
  }
}

TEST(PackageReply, AbsentMembersStayEmpty) {
  const PackageReply parsed = ParsePackageReply(Reply("{}"), InitialPackageSizes(true));
  EXPECT_TRUE(parsed.addresses.empty());
  EXPECT_TRUE(parsed.version_code.empty());
  EXPECT_TRUE(parsed.md5.empty());
  EXPECT_TRUE(parsed.software_code.empty());
  EXPECT_EQ(parsed.package_size, 0);
  // Unlike package_size, which stays 0 when its member is absent.
  EXPECT_EQ(parsed.installation_size, 162037760);  // the initial size, never 0
  EXPECT_EQ(ParsePackageReply(Reply("{}"), InitialPackageSizes(false)).installation_size,
            132968448);

  // A number becomes its decimal text; an object member has no string form and is skipped.
  const PackageReply numbers = ParsePackageReply(
      Reply(R"({"versionCode":105,"downloadUrl":{"url":"x"},"md5":["a"]})"),
      InitialPackageSizes(true));
  EXPECT_EQ(numbers.version_code, "105");
  EXPECT_TRUE(numbers.addresses.empty());
  EXPECT_TRUE(numbers.md5.empty());

  // An empty address is still an address: the downloader decides what to make of it.
  EXPECT_EQ(ParsePackageReply(Reply(R"({"downloadUrl":""})"), InitialPackageSizes(true))
                .addresses.size(),
            1u);
}

// The empty body cannot be parsed, the second has a success code but no "data", and the third has
// a code with a trailing space, so only an exact "server.success" counts as success.
TEST(PackageReply, EnvelopeFailuresPassThrough) {
  for (const auto& [body, text] : std::vector<std::pair<std::string, std::string>>{
           {"", "parse decrypt data error"},
           {R"({"code":"server.success"})", "member not exist"},
           {R"({"code":"server.success ","data":{"size":"1"}})", "request error"}}) {
    try {
      ParsePackageReply(body, InitialPackageSizes(true));
      ADD_FAILURE() << "no failure for " << body;
    } catch (const Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), text) << body;
    }
  }
}

// Writes each address as "url:kind"; in the cases below kind is also the address's position in the
// input, so the output shows both the order and which entry moved.
std::vector<std::string> Urls(const std::vector<DownloadAddress>& addresses) {
  std::vector<std::string> urls;
  for (const DownloadAddress& a : addresses)
    urls.push_back(a.url + ":" + std::to_string(a.kind));
  return urls;
}

// Initializers read {kind, url, weight}. In the four-entry row the weights are 2, 2, 7, 2: c comes
// first and a, b, d keep their input order, so equal weights stay stable; the 0xFFFFFFFF row shows
// weights are compared unsigned.
TEST(SortAddressesByWeight, HighestFirstEqualWeightsKeepTheirOrder) {
  struct Case {
    std::vector<DownloadAddress> addresses;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{{0, "a", 0}}, {"a:0"}},
      {{{1, "a", 1}, {2, "b", 5}, {3, "c", 3}}, {"b:2", "c:3", "a:1"}},
      {{{1, "a", 2}, {2, "b", 2}, {3, "c", 7}, {4, "d", 2}}, {"c:3", "a:1", "b:2", "d:4"}},
      {{{1, "a", 0}, {2, "b", 0xFFFFFFFFu}}, {"b:2", "a:1"}},  // compared unsigned
      {{{1, "a", 1}, {2, "b", 2}, {3, "c", 3}, {4, "d", 4}, {5, "e", 5}},
       {"e:5", "d:4", "c:3", "b:2", "a:1"}},
  };
  // Taken by value because cases is const and the sort works in place.
  for (Case c : cases) {
    SortAddressesByWeight(&c.addresses);
    EXPECT_EQ(Urls(c.addresses), c.expected);
  }
}

}  // namespace
}  // namespace tavrin
