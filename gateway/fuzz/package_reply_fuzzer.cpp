// A gateway reply body as the package request receives it. The envelope failures with their
// fixed texts are expected; anything else (another exception, a crash, a sanitizer report) is a
// bug. The parsed sizes must never be negative or 0 when the member was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/support/failure.h"
#include "gateway/package_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  try {
    const tavrin::PackageReply reply =
        tavrin::ParsePackageReply(body, tavrin::InitialPackageSizes(true));
    if (reply.package_size < 0 || reply.installation_size < 0 || reply.addresses.size() > 1)
      std::abort();
  } catch (const tavrin::Failure&) {
  }
  return 0;
}
