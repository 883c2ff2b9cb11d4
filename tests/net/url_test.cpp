#include "net/url.h"

#include <gtest/gtest.h>

#include "core/support/failure.h"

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

}  // namespace
}  // namespace tavrin
