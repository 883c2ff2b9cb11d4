// Texts handed to "zavDecryptData": never a crash; an accepted text rebuilds to the same payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/zav/transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zav::OpenedData opened;
  // Only texts that open are checked. Rebuilding with a zero nonce and the same key, then opening
  // the result again, must give back the same payload and number. Otherwise the run aborts, so the
  // fuzzer records the input.
  if (zav::OpenHttpData(text, "7F21A9C4E03B4D8C96A5E1F0B2C7D348", &opened)) {
    const uint8_t nonce[zav::kNonceBytes] = {};
    std::string rebuilt;
    zav::OpenedData again;
    if (!zav::BuildHttpData(opened.number, opened.payload, opened.version,
                            "7F21A9C4E03B4D8C96A5E1F0B2C7D348", nonce, &rebuilt) ||
        !zav::OpenHttpData(rebuilt, "7F21A9C4E03B4D8C96A5E1F0B2C7D348", &again) ||
        again.payload != opened.payload || again.number != opened.number)
      std::abort();
  }
  return 0;
}
