// A gateway reply body as the welcome request receives it: only "parse decrypt data error" may
// be raised.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/support/failure.h"
#include "gateway/welcome_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tavrin::ParseWelcomeReply(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const tavrin::Failure&) {
  }
  return 0;
}
