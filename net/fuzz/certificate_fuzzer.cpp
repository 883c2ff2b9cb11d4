// Drives the reader of the signer certificate (DER from a package's signature, a file in a
// folder others can write): finding the public key must stay inside the bytes and give a slice
// of them; the deployment key text reader must never accept a piece of the wrong length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/publisher_pin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* spki = nullptr;
  size_t spki_size = 0;
  if (tavrin::FindSubjectPublicKeyInfo(data, size, &spki, &spki_size) &&
      (spki < data || spki_size < 2 || spki + spki_size > data + size || spki[0] != 0x30))
    std::abort();
  tavrin::PublisherKey key{};
  tavrin::PublisherKeyOfCertificate(data, size, &key);

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<tavrin::PublisherKey> keys;
  if (tavrin::ParsePublisherKeys(text, &keys) && keys.size() * 65 != text.size() + 1 &&
      !(text.empty() && keys.empty()))
    std::abort();
  return 0;
}
