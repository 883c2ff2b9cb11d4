/*
 * Checks the support log's text rules: the line layout, how message bytes are made safe for one
 * UTF-8 line, cutting long messages, and when a file must rotate. Each case calls the format
 * functions directly, with no file or thread involved.
 */
#include "core/support/support_log_format.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

TEST(SupportLogLine, TimeThreadPartAndMessage) {
  // Each stamp field is zero-padded in the line: 3 becomes 03 and 7 milliseconds becomes 007.
  const SupportLogStamp stamp{2026, 12, 3, 4, 5, 6, 7};
  EXPECT_EQ(FormatSupportLogLine(stamp, 1234, "download", "MD5 check passed"),
            "2026-12-03 04:05:06.007 [1234] download MD5 check passed\r\n");
  // The part is padded to eight characters and then followed by one space, so "download" gets one
  // space and "page" gets five.
  EXPECT_EQ(FormatSupportLogLine(stamp, 7, "page", "page 1 -> 3"),
            "2026-12-03 04:05:06.007 [7] page     page 1 -> 3\r\n");
}

// Text from the network or the disk can never break a line or leave invalid UTF-8 behind.
TEST(SupportLogLine, MessagesAreMadeSafe) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "abc", "abc"},
      {"line breaks", "a\r\nb\nc", "a  b c"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a b "},
      {"Chinese kept", "下载成功", "下载成功"},
      {"stray continuation byte", "a\x80z", "a?z"},
      {"overlong encoding", "\xc0\xaf", "??"},
      {"cut sequence at the end", "ab\xe4\xb8", "ab??"},
      {"surrogate", "\xed\xa0\x80", "???"},
  };
  // A limit of 100 exceeds every input, so none of these cases is cut.
  for (const Case& c : cases)
    EXPECT_EQ(SafeLogText(c.in, 100), c.out) << c.what;
}

// 1000 characters of 3 bytes each give 3000 bytes. With "..." taking 3 of the 100 bytes, at most
// 97 remain for text, so only whole characters fit, at most 32 of them (96 bytes).
TEST(SupportLogLine, LongMessagesAreCutOnACharacterBoundary) {
  std::string chinese;
  for (int i = 0; i < 1000; ++i)
    chinese += "载";  // 3 bytes each
  const std::string cut = SafeLogText(chinese, 100);
  EXPECT_LE(cut.size(), 100u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  EXPECT_EQ((cut.size() - 3) % 3, 0u);
  // Cutting again with a limit large enough for the kept text leaves that text unchanged, so the
  // cut keeps a clean prefix.
  EXPECT_EQ(SafeLogText(chinese, 100), SafeLogText(cut.substr(0, cut.size() - 3), 200) + "...");
  const std::string line =
      FormatSupportLogLine(SupportLogStamp{}, 1, "x", std::string(10 * kSupportLogMessageLimit, 'a'));
  // A message ten times the limit still yields a line under the limit plus 64 bytes for the stamp,
  // thread and part.
  EXPECT_LT(line.size(), kSupportLogMessageLimit + 64);
}

// Rotation starts only once a line would take the file past kSupportLogLimit. With 100 bytes
// added, limit-100 lands exactly on the limit, while limit-99 goes one byte over.
TEST(SupportLogLine, RotationKeepsEachFileWithinTheLimit) {
  EXPECT_FALSE(SupportLogNeedsRotation(0, 100));
  EXPECT_FALSE(SupportLogNeedsRotation(kSupportLogLimit - 100, 100));
  EXPECT_TRUE(SupportLogNeedsRotation(kSupportLogLimit - 99, 100));
}

}  // namespace
}  // namespace tavrin
