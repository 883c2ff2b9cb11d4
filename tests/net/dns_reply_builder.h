// Builds DNS replies for the tests and the DNS peers: the header, a copy of the question, then
// answer records, by default with owner names compressed to a pointer at the question's name.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "net/dns_packet.h"

namespace tavrin::testing {

class DnsReplyBuilder {
 public:
  explicit DnsReplyBuilder(const std::string& name, uint16_t identifier = 0)
      : name_(name), identifier_(identifier) {}

  DnsReplyBuilder& Address(uint32_t address_network_order) {
    std::string data(4, '\0');
    std::memcpy(&data[0], &address_network_order, 4);
    return Record(1, data);
  }
  // A CNAME whose data is the target written out as labels.
  DnsReplyBuilder& Cname(const std::string& target) {
    return Record(5, EncodeDnsName(target) + std::string(1, '\0'));
  }
  // A CNAME whose data is one compression pointer to `offset`.
  DnsReplyBuilder& CnamePointer(uint16_t offset) {
    return Record(5, Pointer(offset));
  }
  DnsReplyBuilder& Record(uint16_t type, const std::string& data) {
    records_ += owner_compressed_ ? Pointer(12) : EncodeDnsName(name_) + std::string(1, '\0');
    records_ += U16(type) + U16(1) + std::string("\x00\x00\x0e\x10", 4) +
                U16(static_cast<uint16_t>(data.size())) + data;
    ++answers_;
    return *this;
  }
  DnsReplyBuilder& SetRcode(uint8_t rcode) {
    rcode_ = rcode;
    return *this;
  }
  DnsReplyBuilder& SetAnswerCount(uint16_t count) {
    answer_count_override_ = count;
    has_override_ = true;
    return *this;
  }
  void set_owner_compressed(bool compressed) { owner_compressed_ = compressed; }

  std::string bytes() const {
    std::string out;
    out.push_back(static_cast<char>(identifier_ & 0xff));
    out.push_back(static_cast<char>(identifier_ >> 8));
    out.push_back(static_cast<char>(0x81));
    out.push_back(static_cast<char>(0x80 | rcode_));
    out += U16(1) + U16(has_override_ ? answer_count_override_ : answers_) + U16(0) + U16(0);
    out += EncodeDnsName(name_) + std::string(1, '\0') + U16(1) + U16(1);
    return out + records_;
  }

  static std::string U16(uint16_t value) {
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
  }
  static std::string Pointer(uint16_t offset) {
    return std::string{static_cast<char>(0xC0 | (offset >> 8)), static_cast<char>(offset & 0xff)};
  }

 private:
  std::string name_;
  uint16_t identifier_;
  std::string records_;
  uint16_t answers_ = 0;
  uint8_t rcode_ = 0;
  uint16_t answer_count_override_ = 0;
  bool has_override_ = false;
  bool owner_compressed_ = true;
};

}  // namespace tavrin::testing
