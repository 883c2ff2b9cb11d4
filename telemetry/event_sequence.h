// The sequence number of an event: (Unix seconds modulo 10 000 000) * 100 + (event counter
// modulo 100), as a 32-bit integer. Platform-free.
#pragma once

#include <cstdint>

namespace tavrin {

inline int32_t EventSequenceNumber(int64_t unix_seconds, uint32_t counter) {
  int64_t seconds = unix_seconds % 10000000;
  if (seconds < 0)
    seconds += 10000000;
  return static_cast<int32_t>(seconds * 100 + counter % 100);
}

}  // namespace tavrin
