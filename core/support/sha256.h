// SHA-256 (FIPS 180-4) of a byte buffer, platform-free: the check of our own libraries before
// they are loaded.
#pragma once

#include <cstddef>
#include <string>

namespace tavrin {

// 64 lowercase hexadecimal digits.
std::string Sha256Hex(const void* data, size_t size);
inline std::string Sha256Hex(const std::string& bytes) {
  return Sha256Hex(bytes.data(), bytes.size());
}

}  // namespace tavrin
