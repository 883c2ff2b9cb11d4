/*
 * Turns the deployment's comma-separated hexadecimal key list into digests, finds the
 * SubjectPublicKeyInfo inside a DER certificate with a small bounded reader, hashes it with
 * SHA-256 and looks the result up in the list. ParsePublisherKeys reads each piece through
 * ParseKey and HexValue. PublisherKeyOfCertificate goes through FindSubjectPublicKeyInfo, which
 * walks the elements with ReadElement, each one bounded by the element that holds it. The
 * functions share no state.
 */
#include "net/publisher_pin.h"

namespace tavrin {
namespace {

constexpr size_t kKeyHexDigits = 64;
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagInteger = 0x02;
constexpr uint8_t kTagVersion = 0xA0;  // [0] EXPLICIT, constructed

// Gives the value of one hexadecimal digit of either case, or -1 for any other character, which
// ParseKey turns into a rejection.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Reads text[begin, end) as exactly 64 digits, two per byte with the high digit first: "1f" gives
// 1*16+15 = 31. An empty piece (two adjacent commas, or a trailing comma) has length 0 and fails
// the length check.
bool ParseKey(const std::string& text, size_t begin, size_t end, PublisherKey* key) {
  if (end - begin != kKeyHexDigits)
    return false;
  for (size_t i = 0; i < key->size(); ++i) {
    const int high = HexValue(text[begin + 2 * i]);
    const int low = HexValue(text[begin + 2 * i + 1]);
    if (high < 0 || low < 0)
      return false;
    (*key)[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

// One DER element: its tag, where its content starts and ends, and where the element ends.
struct Element {
  uint8_t tag = 0;
  const uint8_t* begin = nullptr;    // first byte of the tag
  const uint8_t* content = nullptr;  // first byte of the content
  const uint8_t* end = nullptr;      // one past the content
};

// Reads the element at `p` that must end by `limit`. Only low tag numbers and definite lengths
// of at most four length bytes: a certificate needs nothing else.
bool ReadElement(const uint8_t* p, const uint8_t* limit, Element* out) {
  // At least the tag byte and the first length byte must fit before `limit`.
  if (p >= limit || limit - p < 2)
    return false;
  out->begin = p;
  out->tag = *p++;
  // Low five tag bits all set announce a multi-byte tag number, which this reader refuses.
  if ((out->tag & 0x1F) == 0x1F)
    return false;
  size_t length = *p++;
  // In the long form the low seven bits count the length bytes that follow, big-endian: 0x82 0x01
  // 0x2C gives 300. A count of 0 (the indefinite form) or above 4 is refused.
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    if (count == 0 || count > 4 || static_cast<size_t>(limit - p) < count)
      return false;
    length = 0;
    for (size_t i = 0; i < count; ++i)
      length = (length << 8) | *p++;
  }
  // The content must fit before `limit`, so `end` never passes the enclosing element, and a caller
  // that reads on from `end` stays inside its bounds.
  if (static_cast<size_t>(limit - p) < length)
    return false;
  out->content = p;
  out->end = p + length;
  return true;
}

}  // namespace

bool ParsePublisherKeys(const std::string& text, std::vector<PublisherKey>* keys) {
  keys->clear();
  if (text.empty())
    return true;
  // Pieces collect here and move into `keys` only when every piece reads, so a failure leaves
  // `keys` as cleared above.
  std::vector<PublisherKey> parsed;
  size_t begin = 0;
  while (true) {
    const size_t comma = text.find(',', begin);
    const size_t end = comma == std::string::npos ? text.size() : comma;
    PublisherKey key;
    if (!ParseKey(text, begin, end, &key))
      return false;
    parsed.push_back(key);
    if (comma == std::string::npos)
      break;
    begin = comma + 1;
  }
  *keys = std::move(parsed);
  return true;
}

std::string PublisherKeyHex(const PublisherKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(kKeyHexDigits);
  for (uint8_t b : key) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

bool FindSubjectPublicKeyInfo(const uint8_t* der, size_t size, const uint8_t** spki,
                              size_t* spki_size) {
  if (!der)
    return false;
  const uint8_t* const limit = der + size;
  Element certificate, tbs;
  if (!ReadElement(der, limit, &certificate) || certificate.tag != kTagSequence ||
      !ReadElement(certificate.content, certificate.end, &tbs) || tbs.tag != kTagSequence) {
    return false;
  }
  // TBSCertificate: [0] version (optional), serialNumber, signature, issuer, validity, subject,
  // subjectPublicKeyInfo, ...
  const uint8_t* p = tbs.content;
  Element e;
  if (!ReadElement(p, tbs.end, &e))
    return false;
  // The version sits inside [0] and is absent from version 1 certificates; either way the next
  // element must be the serial number INTEGER.
  if (e.tag == kTagVersion) {
    p = e.end;
    if (!ReadElement(p, tbs.end, &e))
      return false;
  }
  if (e.tag != kTagInteger)
    return false;
  p = e.end;
  for (int skip = 0; skip < 4; ++skip) {  // signature, issuer, validity, subject
    if (!ReadElement(p, tbs.end, &e) || e.tag != kTagSequence)
      return false;
    p = e.end;
  }
  // The element after subject must be a SEQUENCE; its whole encoding, tag and length included, is
  // what gets hashed.
  if (!ReadElement(p, tbs.end, &e) || e.tag != kTagSequence)
    return false;
  *spki = e.begin;
  *spki_size = static_cast<size_t>(e.end - e.begin);
  return true;
}

bool PublisherKeyOfCertificate(const uint8_t* der, size_t size, PublisherKey* key) {
  const uint8_t* spki = nullptr;
  size_t spki_size = 0;
  if (!FindSubjectPublicKeyInfo(der, size, &spki, &spki_size))
    return false;
  *key = Sha256Of(spki, spki_size);
  return true;
}

// A linear scan comparing whole digests; an empty list returns false.
bool IsPinnedPublisher(const std::vector<PublisherKey>& pins, const PublisherKey& key) {
  for (const PublisherKey& pin : pins) {
    if (pin == key)
      return true;
  }
  return false;
}

}  // namespace tavrin
