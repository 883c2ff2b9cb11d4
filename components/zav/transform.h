// The reversible transform behind "zavBuildHttpData" / "zavDecryptData". Platform-free.
//
// Build(number, payload, version, key, nonce) gives base64 text of
//   "ZAV1" | version length (1 byte) | version bytes | number (4 bytes, little-endian) |
//   nonce (8 bytes) | payload XOR keystream | tag (8 bytes)
// where keystream block i (16 bytes, i = 0, 1, ...) is MD5(key | nonce | i as 4 bytes
// little-endian) and the tag is the first 8 bytes of MD5(key | every byte before the tag |
// payload). Open() reverses it and refuses text that was not built with the same key or was
// altered (wrong base64, magic, length or tag). The key is the application key given to
// "zavSetApplyKey". This keeps payloads unreadable on the wire and detects tampering; it is not
// a substitute for TLS.
#pragma once

#include <cstdint>
#include <string>

namespace zav {

constexpr size_t kNonceBytes = 8;
constexpr size_t kTagBytes = 8;
constexpr size_t kMaxVersionBytes = 255;

// False when the version text is longer than kMaxVersionBytes.
bool BuildHttpData(int32_t number,
                   const std::string& payload,
                   const std::string& version,
                   const std::string& key,
                   const uint8_t nonce[kNonceBytes],
                   std::string* text);

struct OpenedData {
  int32_t number = 0;
  std::string version;
  std::string payload;
};
bool OpenHttpData(const std::string& text, const std::string& key, OpenedData* opened);

}  // namespace zav
