/*
 * Tests the HTTP reply reader. ReadReplyHeader takes at most 4096 bytes from a byte source, up to
 * and including the empty line, and ParseReplyHeader splits out the status, the header lines and
 * Content-Length. ReadReplyBody then reads either by length or, when the length is zero or less,
 * as chunked. BufferByteSource stands in for the network, and its consumed() count shows exactly
 * where each reader stopped. Early closes and oversized bodies raise a Failure, and the tests
 * compare its text.
 */
#include "net/http_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "core/support/failure.h"

namespace tavrin {
namespace {

// Runs `read` over `bytes` and returns the failure text, or "" when it did not raise.
template <typename F>
std::string FailureOf(F&& read) {
  // Only Failure is caught, so any other exception still fails the test; returning "" means a test
  // can also assert that nothing was raised.
  try {
    read();
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

TEST(ReplyHeader, ReadsStatusLinesAndLengthWithoutTouchingTheBody) {
  const std::string reply =
      "HTTP/1.1 200 OK\r\nServer: x\r\nContent-Length: 5\r\n\r\nhello";
  BufferByteSource source(reply);
  const ReplyHeader header = ReadReplyHeader(source);
  EXPECT_EQ(header.status, "200");
  EXPECT_EQ(header.content_length, 5);
  // The status line is lines[0] and the ending empty line is not kept, so three entries mean
  // status, Server and Content-Length.
  ASSERT_EQ(header.lines.size(), 3u);
  EXPECT_EQ(header.lines[1], "Server: x");
  // The reader stops right after the empty line and leaves the 5 body bytes unread, so the body
  // read after it starts at "hello".
  EXPECT_EQ(source.consumed(), reply.size() - 5);
  EXPECT_EQ(ReadReplyBody(source, header.content_length), "hello");
}

TEST(ReplyHeader, StatusNeedsAFirstLineLongerThanElevenCharacters) {
  // The status is the three characters after "HTTP/1.x ", e.g. "301" from "HTTP/1.0 301 Moved"; an
  // 11-character line has only two of them and yields none.
  EXPECT_EQ(ParseReplyHeader("HTTP/1.1 40\r\n\r\n").status, "");  // 11 characters
  EXPECT_EQ(ParseReplyHeader("HTTP/1.1 404\r\n\r\n").status, "404");
  EXPECT_EQ(ParseReplyHeader("HTTP/1.0 301 Moved\r\n\r\n").status, "301");
  EXPECT_EQ(ParseReplyHeader("").status, "");
  // The empty line comes first, so the header ends at once with no lines.
  EXPECT_TRUE(ParseReplyHeader("\r\n\r\n").lines.empty());
}

// A line counts only if it starts with "Content-Length:" in this exact case and is longer than its
// 15 characters. The first such line wins, leading digits with a sign are read, and too many
// digits clamp to INT64_MAX.
TEST(ReplyHeader, ContentLengthRules) {
  struct Case {
    const char* header;
    int64_t length;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", 10},
      {"HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\n", 0},        // case-sensitive
      {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", 0},  // not longer than 15
      {"HTTP/1.1 200 OK\r\nContent-Length:\r\nContent-Length:7\r\n\r\n", 7},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 1},  // first counts
      {"HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n", -4},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", 12},
      {"HTTP/1.1 200 OK\r\nContent-Length:   \r\n\r\n", 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", INT64_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseReplyHeader(c.header).content_length, c.length) << c.header;
}

TEST(ReplyHeader, CutAt4096BytesAndTheRestIsBody) {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-Fill: ";
  // The filler takes the header 10 bytes past 4096 before its ending CRLF CRLF.
  reply += std::string(4096 - reply.size() + 10, 'a');
  reply += "\r\n\r\n";
  BufferByteSource source(reply);
  const ReplyHeader header = ReadReplyHeader(source);
  // The cut falls inside the filler, so the 10 leftover 'a's and the CRLFs become body; a length
  // of 3 reads "aaa".
  EXPECT_EQ(source.consumed(), 4096u);
  EXPECT_EQ(header.status, "200");
  EXPECT_EQ(header.content_length, 3);
  EXPECT_EQ(ReadReplyBody(source, header.content_length), "aaa");
}

TEST(ReplyHeader, HeaderOfExactly4096BytesEndsAtItsEmptyLine) {
  std::string reply = "HTTP/1.1 200 OK\r\nX: ";
  // Prefix, filler and the 4-byte CRLF CRLF total exactly 4096, so the cut and the empty line meet
  // and "body" stays unread.
  reply += std::string(4096 - reply.size() - 4, 'b');
  reply += "\r\n\r\nbody";
  BufferByteSource source(reply);
  ReadReplyHeader(source);
  EXPECT_EQ(source.consumed(), 4096u);
}

TEST(ReplyHeader, PeerClosingInsideTheHeaderRaises) {
  BufferByteSource source(std::string("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(FailureOf([&] { ReadReplyHeader(source); }), "Server can't send data");
}

// Characters up to the first CRLF are read as hex, and a non-hex one counts as digit 0: "1z" is
// 1*16+0 = 16 and "g1" is 0*16+1 = 1. A line with no CRLF gives -1, and 8 F's reach 0xFFFFFFFF
// without wrapping.
TEST(ChunkSize, LineRules) {
  struct Case {
    const char* line;
    int64_t size;
  } cases[] = {
      {"1A\r\n", 26},     {"1a\r\n", 26},       {"0\r\n", 0},        {"\r\n", 0},
      {"zz\r\n", 0},      {"1z\r\n", 16},       {"FFFFFFFF\r\n", 0xFFFFFFFFll},
      {"12345678", -1},   {"", -1},             {"10\r", -1},        {"g1\r\n", 1},
      {"ff\r\nxx", 255},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChunkSizeOfLine(c.line), c.size) << c.line;
}

// A line ends after its CRLF or after 10 bytes, whichever comes first, so a 16-byte run consumes
// only 10.
TEST(ReadLine, StopsAtLineEndOrTenBytes) {
  BufferByteSource source(std::string("1A\r\nrest"));
  EXPECT_EQ(ReadLine(source), "1A\r\n");
  BufferByteSource long_line(std::string("0123456789ABCDEF"));
  EXPECT_EQ(ReadLine(long_line), "0123456789");
  EXPECT_EQ(long_line.consumed(), 10u);
}

// 0x1A is 26, the length of the data.
TEST(ChunkedBody, SizeLineDataLineEndThenZero) {
  const std::string data(26, 'x');
  BufferByteSource source("1A\r\n" + data + "\r\n0\r\n\r\n");
  EXPECT_EQ(ReadChunkedBody(source), data);
}

TEST(ChunkedBody, SeveralChunks) {
  BufferByteSource source(std::string("3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n"));
  EXPECT_EQ(ReadChunkedBody(source), "abcdefg");
}

// Both sources start with a zero-size line; what follows it decides whether the body ends ("0") or
// goes on with a 2-byte chunk.
TEST(ChunkedBody, SizeLineZzCountsAsZeroAndTheNextLineDecides) {
  BufferByteSource ends(std::string("zz\r\n0\r\n"));
  EXPECT_EQ(ReadChunkedBody(ends), "");
  BufferByteSource goes_on(std::string("zz\r\n2\r\nhi\r\n0\r\n"));
  EXPECT_EQ(ReadChunkedBody(goes_on), "hi");
}

TEST(ChunkedBody, CloseRightAfterTheZeroSizeLineRaises) {
  BufferByteSource source(std::string("0\r\n"));
  EXPECT_EQ(FailureOf([&] { ReadChunkedBody(source); }), "Server can't send data");
}

// ReadLine stops at 10 bytes with no CRLF, so the size is -1 and the read fails.
TEST(ChunkedBody, SizeLineWithoutCrlfRaises) {
  BufferByteSource source(std::string("1234567890\r\n"));
  EXPECT_EQ(FailureOf([&] { ReadChunkedBody(source); }), "Read body stream error");
}

// Sixteen bytes are announced but only three arrive.
TEST(ChunkedBody, ShortChunkRaises) {
  BufferByteSource source(std::string("10\r\nabc"));
  EXPECT_EQ(FailureOf([&] { ReadChunkedBody(source); }), "Server can't send data");
}

TEST(ChunkedBody, ChunksBeyondTheBodyLimitRaise) {
  BufferByteSource huge(std::string("FFFFFFFF\r\n"));
  EXPECT_EQ(FailureOf([&] { ReadChunkedBody(huge); }), "Read body stream error");
  // Failing with fewer than 11 bytes consumed means no chunk data was read past the 10-byte size
  // line.
  EXPECT_LT(huge.consumed(), 11u);
  BufferByteSource just_over(std::string("1000001\r\n"));  // 16 MiB + 1
  EXPECT_EQ(FailureOf([&] { ReadChunkedBody(just_over); }), "Read body stream error");
}

TEST(BodyByLength, ReadsExactlyTheLength) {
  BufferByteSource source(std::string("abcdef"));
  EXPECT_EQ(ReadBodyByLength(source, 4), "abcd");
  EXPECT_EQ(source.consumed(), 4u);
}

// The whole 64-bit length is checked against the limit before anything is read, so nothing is
// consumed.
TEST(BodyByLength, LengthBeyondTheLimitFailsBeforeReading) {
  // 4 GiB + 5: the low 32 bits would be 5.
  BufferByteSource source(std::string("hello"));
  EXPECT_EQ(FailureOf([&] { ReadBodyByLength(source, (int64_t{1} << 32) + 5); }),
            "Read body stream error");
  EXPECT_EQ(source.consumed(), 0u);
  EXPECT_EQ(FailureOf([&] { ReadBodyByLength(source, kMaxBodyBytes + 1); }),
            "Read body stream error");
}

// A length equal to kMaxBodyBytes is allowed, so the limit is inclusive.
TEST(BodyByLength, BodyAtTheLimitIsRead) {
  const std::string big(static_cast<size_t>(kMaxBodyBytes), 'z');
  BufferByteSource source(big);
  EXPECT_EQ(ReadBodyByLength(source, kMaxBodyBytes).size(), big.size());
}

// Only the failure text is checked here: three bytes arrive where kMaxBodyBytes were announced.
TEST(BodyByLength, PeerThatSendsLessRaisesWithoutReservingTheAnnouncedSize) {
  BufferByteSource source(std::string("abc"));
  EXPECT_EQ(FailureOf([&] { ReadBodyByLength(source, kMaxBodyBytes); }), "Server can't send data");
}

// A length of zero or less selects chunked reading; the empty source fails because it has no size
// line.
TEST(ReplyBody, ContentLengthZeroIsReadAsChunked) {
  BufferByteSource closes(std::string(""));
  EXPECT_EQ(FailureOf([&] { ReadReplyBody(closes, 0); }), "Server can't send data");
  BufferByteSource chunked(std::string("2\r\nok\r\n0\r\n"));
  EXPECT_EQ(ReadReplyBody(chunked, 0), "ok");
  BufferByteSource negative(std::string("2\r\nok\r\n0\r\n"));
  EXPECT_EQ(ReadReplyBody(negative, -3), "ok");
}

}  // namespace
}  // namespace tavrin
