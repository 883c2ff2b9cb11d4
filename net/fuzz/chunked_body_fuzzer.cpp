// Drives the chunked body reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "core/support/failure.h"
#include "net/http_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavrin::BufferByteSource source(data, size);
  try {
    const std::string body = tavrin::ReadChunkedBody(source);
    if (body.size() > size)
      __builtin_trap();  // a body can only be made of received bytes
  } catch (const tavrin::Failure&) {
  }
  return 0;
}
