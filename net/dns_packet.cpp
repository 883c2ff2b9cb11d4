#include "net/dns_packet.h"

#include <cstdio>
#include <cstring>

namespace tavrin {
namespace {

constexpr size_t kHeaderBytes = 12;
constexpr size_t kQuestionTail = 4;  // type and class after the question's name
constexpr size_t kRecordFixed = 10;  // type, class, time to live, data length
constexpr uint16_t kTypeAddress = 1;

uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Walks the name at `position`. On success sets `*end` to the position right after the name's
// own bytes (after its zero byte, or after the first pointer's two bytes) and returns true; false
// when the name reaches beyond `size` or its pointers loop.
bool SkipName(const uint8_t* reply, size_t size, size_t position, size_t* end) {
  size_t own_end = 0;
  bool jumped = false;
  int jumps = 0;
  for (;;) {
    if (position >= size)
      return false;
    const uint8_t byte = reply[position];
    if (byte == 0) {
      *end = jumped ? own_end : position + 1;
      return true;
    }
    if (byte >= 192) {
      if (position + 1 >= size || ++jumps > kMaxDnsPointerJumps)
        return false;
      if (!jumped)
        own_end = position + 2;
      jumped = true;
      position = static_cast<size_t>((byte - 192) * 256 + reply[position + 1]);
      continue;
    }
    position += 1 + byte;  // a label: its length byte and characters
  }
}

}  // namespace

std::string EncodeDnsName(const std::string& host) {
  const std::string text = std::string(host.c_str()) + ".";
  std::string encoded;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '.')
      continue;
    encoded.push_back(static_cast<char>(static_cast<uint8_t>(i - start)));
    encoded.append(text, start, i - start);
    start = i + 1;
  }
  return encoded.substr(0, encoded.find('\0'));
}

std::string BuildDnsQuery(const std::string& host, uint16_t identifier) {
  std::string packet;
  packet.push_back(static_cast<char>(identifier & 0xff));
  packet.push_back(static_cast<char>(identifier >> 8));
  const char fixed[] = {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  packet.append(fixed, sizeof(fixed));
  packet += EncodeDnsName(host);
  const char tail[] = {0x00, 0x00, 0x01, 0x00, 0x01};
  packet.append(tail, sizeof(tail));
  return packet;
}

bool DnsReplyMatchesQuery(const uint8_t* reply, size_t size, const std::string& query) {
  constexpr uint8_t kReplyFlag = 0x80;  // QR, in the first flags byte
  if (!reply || query.size() <= kHeaderBytes || size < query.size())
    return false;
  const auto* asked = reinterpret_cast<const uint8_t*>(query.data());
  if (reply[0] != asked[0] || reply[1] != asked[1] || (reply[2] & kReplyFlag) == 0)
    return false;
  if (ReadU16(reply + 4) != 1)
    return false;
  // The question: the name with its zero byte, then type and class, at the query's offsets.
  for (size_t i = kHeaderBytes; i < query.size(); ++i) {
    uint8_t a = reply[i], b = asked[i];
    if (a >= 'A' && a <= 'Z')
      a = static_cast<uint8_t>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z')
      b = static_cast<uint8_t>(b - 'A' + 'a');
    if (a != b)
      return false;
  }
  return true;
}

std::vector<uint32_t> ReadDnsReply(const uint8_t* reply, size_t size, size_t encoded_name_length) {
  std::vector<uint32_t> addresses;
  if (size < kHeaderBytes)
    return addresses;
  size_t count = ReadU16(reply + 6);
  if (count > kMaxDnsAddresses)
    count = kMaxDnsAddresses;
  size_t position = kHeaderBytes + encoded_name_length + 1 + kQuestionTail;
  for (size_t i = 0; i < count; ++i) {
    size_t after_name = 0;
    if (!SkipName(reply, size, position, &after_name) || size - after_name < kRecordFixed)
      break;
    const uint16_t type = ReadU16(reply + after_name);
    const size_t data_length = ReadU16(reply + after_name + 8);
    const size_t data = after_name + kRecordFixed;
    if (type == kTypeAddress) {
      if (data_length < 4 || size - data < data_length)
        break;
      uint32_t address = 0;
      std::memcpy(&address, reply + data, 4);
      addresses.push_back(address);
      position = data + data_length;
    } else if (!SkipName(reply, size, data, &position)) {  // CNAME and the like: a name
      break;
    }
  }
  return addresses;
}

bool ParseDottedAddress(const std::string& text, uint8_t address[4]) {
  uint8_t parts[4] = {};
  size_t position = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (position >= text.size() || text[position] != '.')
        return false;
      ++position;
    }
    unsigned value = 0;
    size_t digits = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[position] - '0');
      if (value > 255)
        return false;
      ++digits;
      ++position;
    }
    if (digits == 0)
      return false;
    parts[part] = static_cast<uint8_t>(value);
  }
  if (position != text.size())
    return false;
  std::memcpy(address, parts, 4);
  return true;
}

char* FormatDottedAddress(uint32_t address, char* buffer, size_t size) {
  if (buffer == nullptr || size < 16)
    return nullptr;
  uint8_t bytes[4];
  std::memcpy(bytes, &address, 4);
  std::snprintf(buffer, size, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return buffer;
}

}  // namespace tavrin
