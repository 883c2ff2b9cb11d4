/*
 * Checks three helpers with tables of cases. ParseBannerAddress gives a picture address only from
 * well-formed JSON whose code is exactly "server.success" and whose data.ProductsShow.gif_url is a
 * string. SplitPictureAddress splits an address into host, port and path, or refuses it and leaves
 * its output as it was. FrameDelayMilliseconds turns a frame delay in hundredths of a second into
 * milliseconds. Each failing expectation streams its input, so the report names the row.
 */
#include "ui/banner_address.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Only the first row yields an address. The code must match exactly, so a trailing space or upper
// case fails. Each level must have the expected JSON type, and non-JSON, truncated or empty text
// all give an empty string.
TEST(BannerReply, AddressOnlyFromASuccessfulCompleteReply) {
  const struct {
    const char* reply;
    const char* expected;
  } cases[] = {
      {R"({"code":"server.success","data":{"ProductsShow":{"gif_url":"http://127.20.0.7/a.gif"}}})",
       "http://127.20.0.7/a.gif"},
      {R"({"code":"server.success","data":{"ProductsShow":{"gif_url":""}}})", ""},
      {R"({"code":"server.success ","data":{"ProductsShow":{"gif_url":"http://h/a"}}})", ""},
      {R"({"code":"SERVER.SUCCESS","data":{"ProductsShow":{"gif_url":"http://h/a"}}})", ""},
      {R"({"code":"server.error","data":{"ProductsShow":{"gif_url":"http://h/a"}}})", ""},
      {R"({"data":{"ProductsShow":{"gif_url":"http://h/a"}}})", ""},
      {R"({"code":"server.success"})", ""},
      {R"({"code":"server.success","data":"x"})", ""},
      {R"({"code":"server.success","data":{"ProductsShow":"http://h/a"}})", ""},
      {R"({"code":"server.success","data":{"ProductsShow":{}}})", ""},
      {R"({"code":"server.success","data":{"ProductsShow":{"gif_url":42}}})", ""},
      {R"({"code":1,"data":{"ProductsShow":{"gif_url":"http://h/a"}}})", ""},
      {R"(["server.success"])", ""},
      {"<html>502 Bad Gateway</html>", ""},
      {R"({"code":"server.success","data":{"ProductsShow":{"gif_url":"http://h/a"})", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseBannerAddress(c.reply), c.expected) << c.reply;
}

// The port defaults to 80 and must be a number from 1 to 65535. Repeated slashes collapse, even
// inside the query, and a trailing slash is dropped ("/x//y/" becomes "/x/y"). A lone "/" path or
// a missing "://" is refused. The scheme itself is not checked, so ftp passes.
TEST(PictureAddressSplit, HostPortAndPath) {
  const struct {
    const char* address;
    bool ok;
    const char* host;
    uint16_t port;
    const char* path;
  } cases[] = {
      {"http://127.20.0.7/banner/a.gif", true, "127.20.0.7", 80, "/banner/a.gif"},
      {"http://127.20.0.7:8080/a.gif", true, "127.20.0.7", 8080, "/a.gif"},
      {"http://h/x//y/", true, "h", 80, "/x/y"},
      {"http://h/x?q=1&r=//2", true, "h", 80, "/x?q=1&r=/2"},
      {"ftp://h:21/x", true, "h", 21, "/x"},
      {"http://host", false, "", 0, ""},
      {"http://host/", false, "", 0, ""},
      {"host/x", false, "", 0, ""},
      {"http://a:b:c/x", false, "", 0, ""},
      {"http://h:0/x", false, "", 0, ""},
      {"http://h:70000/x", false, "", 0, ""},
      {"http://h:-1/x", false, "", 0, ""},
      // A host or path that would break the request line or the Host header apart.
      {"http://h/a.gif HTTP/1.1\r\nX: y", false, "", 0, ""},
      {"http://h/a\nb.gif", false, "", 0, ""},
      {"http://h\r\nX: y/a.gif", false, "", 0, ""},
      {"http://h/a b.gif", false, "", 0, ""},
      {"http://h/a\tb.gif", false, "", 0, ""},
      {"http://h/a\x01.gif", false, "", 0, ""},
      {"http://h/a%20b.gif", true, "h", 80, "/a%20b.gif"},
      {"", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    PictureAddress out;
    // Seeding host lets a refusal be shown to leave the output unwritten.
    out.host = "untouched";
    // ASSERT stops the test here, so the fields of a wrongly accepted or refused address are never
    // compared.
    ASSERT_EQ(SplitPictureAddress(c.address, &out), c.ok) << c.address;
    if (!c.ok) {
      EXPECT_EQ(out.host, "untouched") << c.address;
      continue;
    }
    EXPECT_EQ(out.host, c.host) << c.address;
    EXPECT_EQ(out.port, c.port) << c.address;
    EXPECT_EQ(out.path, c.path) << c.address;
  }
}

// A delay d maps to d * 10 ms, except that 0 and 1 both become 100 ms, while 2 gives 20.
TEST(FrameDelay, HundredthsToMilliseconds) {
  EXPECT_EQ(FrameDelayMilliseconds(10), 100u);
  EXPECT_EQ(FrameDelayMilliseconds(12), 120u);
  EXPECT_EQ(FrameDelayMilliseconds(2), 20u);
  EXPECT_EQ(FrameDelayMilliseconds(0), 100u) << "0 never makes the frame loop spin";
  EXPECT_EQ(FrameDelayMilliseconds(1), 100u);
  // The expected value is the largest multiple of ten not above the 32-bit maximum, so the
  // multiplication does not wrap.
  EXPECT_EQ(FrameDelayMilliseconds(0xFFFFFFFFu), 0xFFFFFFFFu / 10 * 10) << "no 32-bit wrap";
}

}  // namespace
}  // namespace tavrin
