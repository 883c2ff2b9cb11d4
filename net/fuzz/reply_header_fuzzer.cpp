// Drives the reply header reader and then the body reader with whatever follows the header, as a
// peer's bytes would arrive. Failures with their fixed texts are expected; anything else is a bug.
#include <cstddef>
#include <cstdint>

#include "core/support/failure.h"
#include "net/http_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavrin::BufferByteSource source(data, size);
  try {
    const tavrin::ReplyHeader header = tavrin::ReadReplyHeader(source);
    if (header.content_length > 0 && header.content_length > static_cast<int64_t>(size))
      return 0;  // a length the input cannot fill only tests the limit, covered by the tests
    tavrin::ReadReplyBody(source, header.content_length);
  } catch (const tavrin::Failure&) {
  }
  return 0;
}
