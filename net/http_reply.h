// Reading an HTTP/1.1 reply: the header one byte at a time, bodies by length or by chunks.
// Platform-free: the readers take their bytes from an IByteSource, which the socket client
// implements and which tests and fuzzers fill from a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

// Where received bytes come from.
class IByteSource {
 public:
  // Fills `buffer` with exactly `n` bytes, in as many receive calls as needed. Raises
  // Failure("Server can't send data") when the peer closes first and Failure("socket recv failed")
  // on a receive error.
  virtual void ReceiveExact(char* buffer, size_t n) = 0;

 protected:
  ~IByteSource() = default;
};

// The reply header stops at its empty line or at this many bytes, whichever comes first; what
// follows a cut header is read as body.
constexpr size_t kReplyHeaderLimit = 4096;
// A chunk-size line is read up to its "\r\n" or up to this many bytes.
constexpr size_t kChunkSizeLineLimit = 10;
// The largest body the client accepts, by length or as the sum of its chunks (16 MiB). Gateway,
// banner and form replies are a few kilobytes; the package itself never comes through these
// readers. A larger announced length fails the exchange before anything is allocated for it.
constexpr int64_t kMaxBodyBytes = 16 * 1024 * 1024;

struct ReplyHeader {
  std::vector<std::string> lines;  // the header split at "\r\n", empty lines dropped
  std::string status;              // e.g. "200"; empty when the first line is too short
  int64_t content_length = 0;      // from the first "Content-Length:" line; 0 without one
};

// Receives the header byte by byte until it ends with "\r\n\r\n" or holds kReplyHeaderLimit
// bytes (never reading a body byte), then parses it.
ReplyHeader ReadReplyHeader(IByteSource& source);
// The parsing half: lines, status text (3 characters from offset 9 of a first line longer than
// 11 characters) and content length (the first line longer than 15 characters starting exactly
// with "Content-Length:", read as a signed decimal; case-sensitive).
ReplyHeader ParseReplyHeader(const std::string& header_text);

// Receives one byte at a time until the text ends with "\r\n" or holds kChunkSizeLineLimit bytes.
std::string ReadLine(IByteSource& source);

// The chunk size a line announces: -1 when the line has no "\r\n"; 0 when it starts with one;
// otherwise the characters before it read as hexadecimal, a character that is no hex digit
// counting as 0, the value kept to 32 bits.
int64_t ChunkSizeOfLine(const std::string& line);

// Reads a chunked body. Raises Failure("Read body stream error") for a size line without "\r\n"
// or a body beyond kMaxBodyBytes.
std::string ReadChunkedBody(IByteSource& source);

// Reads exactly `length` bytes (length > 0). Raises Failure("Read body stream error") when the
// length is beyond kMaxBodyBytes, before reading anything.
std::string ReadBodyByLength(IByteSource& source, int64_t length);

// The body of a reply whose header announced `content_length`: by length when above 0, else
// chunked (a "Content-Length: 0" is read as chunked too).
std::string ReadReplyBody(IByteSource& source, int64_t content_length);

// A byte source over a buffer, for tests and fuzzers: ReceiveExact past the end raises
// Failure("Server can't send data"), as a peer that closed.
class BufferByteSource : public IByteSource {
 public:
  BufferByteSource(const void* data, size_t size)
      : bytes_(static_cast<const char*>(data), size) {}
  explicit BufferByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  void ReceiveExact(char* buffer, size_t n) override;
  size_t consumed() const { return position_; }

 private:
  std::string bytes_;  // a copy: the source outlives temporaries it was made from
  size_t position_ = 0;
};

}  // namespace tavrin
