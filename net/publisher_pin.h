// The publisher pin: the deployment names the publishers whose packages may run as the SHA-256
// of their signing certificate's public key (the DER SubjectPublicKeyInfo), 64 hexadecimal
// digits each. Platform-free: the text form, the key of a certificate and the comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/support/sha256.h"

namespace tavrin {

using PublisherKey = Sha256Digest;

// Reads the deployment's key list: keys of 64 hexadecimal digits (either case) separated by
// single commas, nothing else. An empty text is a valid, empty list (no pin: the package is
// checked by its MD5 only). Returns false, leaving `keys` empty, for anything malformed (an
// empty piece, a wrong length, a character that is not a digit): a malformed pin must never
// read as "no pin".
bool ParsePublisherKeys(const std::string& text, std::vector<PublisherKey>* keys);

// The 64 lower-case hexadecimal digits of a key.
std::string PublisherKeyHex(const PublisherKey& key);

// Finds the SubjectPublicKeyInfo (tag, length and content) inside a DER X.509 certificate.
// Returns false when the bytes are not a certificate of the expected shape; never reads outside
// [der, der + size).
bool FindSubjectPublicKeyInfo(const uint8_t* der, size_t size, const uint8_t** spki,
                              size_t* spki_size);

// The key of a DER certificate: the SHA-256 of its SubjectPublicKeyInfo. False when the
// certificate cannot be read.
bool PublisherKeyOfCertificate(const uint8_t* der, size_t size, PublisherKey* key);

// True when `key` is one of `pins`. An empty pin list pins nothing and matches nothing.
bool IsPinnedPublisher(const std::vector<PublisherKey>& pins, const PublisherKey& key);

}  // namespace tavrin
