// SHA-256 (FIPS 180-4), platform-free: the check of our own libraries before they are loaded and
// the signer's key hash of the publisher pin.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin {

using Sha256Digest = std::array<uint8_t, 32>;

// Incremental SHA-256. Feed any number of Update calls, then Final once; after Final the object
// must be Reset before reuse.
class Sha256 {
 public:
  Sha256() { Reset(); }
  void Reset();
  void Update(const void* bytes, size_t length);
  Sha256Digest Final();

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[8];
  uint64_t length_;     // bytes
  uint8_t buffer_[64];  // the partial block; length_ % 64 bytes are used
};

Sha256Digest Sha256Of(const void* bytes, size_t length);

// 64 lowercase hexadecimal digits.
std::string Sha256Hex(const void* data, size_t size);
inline std::string Sha256Hex(const std::string& bytes) {
  return Sha256Hex(bytes.data(), bytes.size());
}

}  // namespace tavrin
