#include "net/url.h"

#include <gtest/gtest.h>

#include "core/support/failure.h"
#include "net/http_request.h"

namespace tavrin {
namespace {

std::string SplitFailure(const std::string& url) {
  try {
    SplitUrl(url);
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

TEST(SplitUrl, HostPortAndPath) {
  struct Case {
    const char* url;
    const char* host;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"http://host/a/b?x=1", "host", 80, "/a/b?x=1"},
      {"https://host:8080/p", "host", 8080, "/p"},
      {"http://a:8/x//y", "a", 8, "/x/y"},
      {"http://h: 81/p", "h", 81, "/p"},
      {"http://h:81abc/p", "h", 81, "/p"},
      {"http://h:abc/p", "h", 0, "/p"},
      {"http://h:65537/p", "h", 1, "/p"},  // kept to 16 bits
      {"ftp://127.20.0.3/pkg/TavrinOrvik_1.0.exe", "127.20.0.3", 80, "/pkg/TavrinOrvik_1.0.exe"},
      {"x/h/p", "h", 80, "/p"},  // the scheme is not examined
  };
  for (const Case& c : cases) {
    const UrlParts parts = SplitUrl(c.url);
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.path, c.path) << c.url;
  }
}

TEST(SplitUrl, Refusals) {
  EXPECT_EQ(SplitFailure("http://host/"), "invalid url");
  EXPECT_EQ(SplitFailure("http://host"), "invalid url");
  EXPECT_EQ(SplitFailure(""), "invalid url");
  EXPECT_EQ(SplitFailure("http://host:80:1/x"), "invalid host");
}

// An address from the network that would break the request apart (a request line or a Host
// header with a blank, CR, LF or another control character) is refused, never split.
TEST(SplitUrl, AddressesThatWouldBreakTheRequestAreRefused) {
  const char* const refused[] = {
      "http://host/pkg.exe HTTP/1.1\r\nX-Injected: 1",
      "http://host/a\r\nb",
      "http://host/a\nb",
      "http://host/a b.exe",
      "http://host/a\tb",
      "http://ho st/a",
      "http://host\r\nX: y/a",
      "http://host/a\x01b",
      "http://host/a\x7f",
  };
  for (const char* url : refused)
    EXPECT_EQ(SplitFailure(url), "invalid url") << url;
  // A port is read as a number (trailing text ignored), so nothing of it reaches the request.
  for (const char* url : {"http://host/a%20b", "http://host/%E4%B8%AD.exe", "http://host/a?b=c&d",
                          "http://host:80\r\n/a"})
    EXPECT_EQ(SplitFailure(url), "") << url;
}

TEST(RequestTarget, BlanksAndControlCharactersAreUnsafe) {
  EXPECT_TRUE(IsRequestTargetSafe("127.20.0.3", "/pkg/install.exe?x=1"));
  EXPECT_TRUE(IsRequestTargetSafe("", "/p"));
  EXPECT_TRUE(IsRequestTargetSafe("h", "/\xe4\xb8\xad"));  // bytes of UTF-8 text are no control
  for (const char* bad : {" ", "\r", "\n", "\t", "\x00", "\x1f", "\x7f"}) {
    const std::string piece(bad, 1);
    EXPECT_FALSE(IsRequestTargetSafe("h" + piece, "/p")) << static_cast<int>(piece[0]);
    EXPECT_FALSE(IsRequestTargetSafe("h", "/p" + piece)) << static_cast<int>(piece[0]);
  }
}

}  // namespace
}  // namespace tavrin
