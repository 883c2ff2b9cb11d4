/*
 * Turns bytes from an IByteSource into an HTTP reply. ReadReplyHeader collects the header and
 * ParseReplyHeader splits it; ReadReplyBody then reads the body either by length or in chunks,
 * depending on the announced content length. Both body readers grow the string through
 * AppendReceived in kBodyStep pieces, and both refuse any total beyond kMaxBodyBytes before they
 * reserve memory for it.
 */
#include "net/http_reply.h"

#include <algorithm>
#include <cstring>

#include "core/support/failure.h"
#include "core/support/text_util.h"

namespace tavrin {
namespace {

constexpr char kContentLengthPrefix[] = "Content-Length:";
// Bodies grow by at most this much per receive, so that a peer that announces more than it sends
// never makes the reader reserve the whole announced size.
constexpr size_t kBodyStep = 64 * 1024;

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  // Any other character counts as 0, so the size line "1g\r\n" reads as 16.
  return 0;
}

// Appends `n` received bytes to `body`, growing it step by step.
void AppendReceived(IByteSource& source, std::string& body, size_t n) {
  while (n > 0) {
    // Example: 150000 announced bytes arrive in pieces of 65536, 65536 and 18928, so the string
    // never grows ahead of what was actually received.
    const size_t step = std::min(n, kBodyStep);
    const size_t old_size = body.size();
    body.resize(old_size + step);
    source.ReceiveExact(&body[old_size], step);
    n -= step;
  }
}

}  // namespace

void BufferByteSource::ReceiveExact(char* buffer, size_t n) {
  // Comparing against the bytes left, instead of adding n to the position, cannot overflow. On a
  // short read the position jumps to the end, so consumed() reports the whole buffer as taken.
  if (n > bytes_.size() - position_) {
    position_ = bytes_.size();
    throw Failure("Server can't send data");
  }
  if (n > 0)
    std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
}

ReplyHeader ReadReplyHeader(IByteSource& source) {
  std::string text;
  while (!EndsWith(text, "\r\n\r\n") && text.size() < kReplyHeaderLimit) {
    char byte = 0;
    source.ReceiveExact(&byte, 1);
    text.push_back(byte);
  }
  return ParseReplyHeader(text);
}

ReplyHeader ParseReplyHeader(const std::string& header_text) {
  ReplyHeader header;
  header.lines = SplitAny(header_text, "\r\n");
  if (!header.lines.empty() && header.lines[0].size() > 11)
    header.status = header.lines[0].substr(9, 3);
  const size_t prefix_length = sizeof(kContentLengthPrefix) - 1;
  for (const std::string& line : header.lines) {
    // The prefix is 15 characters long, so a matching line needs at least one character after the
    // colon.
    if (line.size() > 15 && line.compare(0, prefix_length, kContentLengthPrefix) == 0) {
      header.content_length = ParseInt64(line.substr(prefix_length));
      break;
    }
  }
  return header;
}

std::string ReadLine(IByteSource& source) {
  std::string line;
  while (!EndsWith(line, "\r\n") && line.size() < kChunkSizeLineLimit) {
    char byte = 0;
    source.ReceiveExact(&byte, 1);
    line.push_back(byte);
  }
  return line;
}

int64_t ChunkSizeOfLine(const std::string& line) {
  const size_t end = line.find("\r\n");
  if (end == std::string::npos)
    return -1;
  uint32_t value = 0;
  uint32_t weight = 1;
  // Walks backwards from the "\r\n" with a rising weight. For "1a\r\n": 'a' gives 10 × 1, then '1'
  // gives 1 × 16, for a total of 26.
  for (size_t i = end; i > 0; --i) {
    value += static_cast<uint32_t>(HexDigitValue(line[i - 1])) * weight;
    weight *= 16;  // past 8 digits the weight wraps to 0: only 32 bits are kept
  }
  return value;
}

std::string ReadChunkedBody(IByteSource& source) {
  std::string body;
  for (;;) {
    int64_t size = ChunkSizeOfLine(ReadLine(source));
    // For "5\r\nhello\r\n0\r\n\r\n": "5" appends hello; the next "\r\n" gives 0, so "0\r\n" is
    // read, gives 0 again, and the body is returned.
    if (size == 0)  // the empty line that ends the previous chunk's data, or a stray "0"
      size = ChunkSizeOfLine(ReadLine(source));
    if (size < 0)
      throw Failure("Read body stream error");
    if (size == 0)
      return body;
    // Written as a subtraction so the sum cannot overflow; body.size() never exceeds
    // kMaxBodyBytes, so the right side is never negative.
    if (size > kMaxBodyBytes - static_cast<int64_t>(body.size()))
      throw Failure("Read body stream error");
    AppendReceived(source, body, static_cast<size_t>(size));
  }
}

std::string ReadBodyByLength(IByteSource& source, int64_t length) {
  if (length > kMaxBodyBytes)
    throw Failure("Read body stream error");
  std::string body;
  if (length > 0)
    AppendReceived(source, body, static_cast<size_t>(length));
  return body;
}

std::string ReadReplyBody(IByteSource& source, int64_t content_length) {
  return content_length > 0 ? ReadBodyByLength(source, content_length) : ReadChunkedBody(source);
}

}  // namespace tavrin
