// MD5 (RFC 1321) and its text form: 32 lower-case hexadecimal digits, one "%02x" per digest byte
// in order. Platform-free. Used for the cam (machine identifier) and the package check, which
// hashes files of a few hundred megabytes: the block loop is the hot path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin {

// Incremental MD5. Feed any number of Update calls, then Final once; after Final the object
// must be Reset before reuse.
class Md5 {
 public:
  Md5() { Reset(); }
  void Reset();
  void Update(const void* bytes, size_t length);
  // Pads, appends the bit length and writes the 16-byte digest.
  void Final(uint8_t digest[16]);
  // Total bytes fed since the last Reset.
  uint64_t length() const { return length_; }

 private:
  void Transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t length_;     // bytes
  uint8_t buffer_[64];  // the partial block; length_ % 64 bytes are used
};

// The 16 digest bytes as 32 lower-case hexadecimal digits.
std::string DigestToHex(const uint8_t digest[16]);

// The digest of `length` bytes as hexadecimal text; an empty text when the input is empty (not
// the digest of empty input: callers treat "" as "no digest").
std::string Md5Hex(const void* bytes, size_t length);
inline std::string Md5Hex(const std::string& text) {
  return Md5Hex(text.data(), text.size());
}

}  // namespace tavrin
