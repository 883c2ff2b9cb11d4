// The own DNS query's packets and the dotted address helpers. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// A reply yields at most this many addresses.
constexpr size_t kMaxDnsAddresses = 20;
// Pointer jumps followed within one owner or data name before the name counts as a loop. A name
// is at most 255 bytes, so a legitimate one never needs this many.
constexpr int kMaxDnsPointerJumps = 128;

// The name as DNS labels: host + "." cut at every ".", each part as a length byte and its
// characters (lengths kept to 8 bits, no check), then a zero byte. The name ends at its first
// zero byte: an empty part (two dots in a row, a leading dot) ends it early. Returns the bytes
// without the final zero byte; the host text ends at its first zero byte too.
std::string EncodeDnsName(const std::string& host);

// The query: identifier bytes (low byte first), flags 01 00, counts 1/0/0/0, the encoded name
// and its zero byte, type 1, class 1. 17 + n bytes for a name of n encoded bytes.
std::string BuildDnsQuery(const std::string& host, uint16_t identifier);

// The IPv4 addresses (network byte order, as stored in memory) of the reply's address records,
// in answer order, at most kMaxDnsAddresses. The answers start right after a question whose
// encoded name has `encoded_name_length` bytes (the one sent); the reply's own question and its
// identifier, flags and code are not read. Reading stays inside the `size` received bytes: a
// record, name or pointer that would reach beyond them, an address record whose data is shorter
// than 4 bytes, or a pointer loop ends the reading with what was collected so far.
std::vector<uint32_t> ReadDnsReply(const uint8_t* reply, size_t size, size_t encoded_name_length);

// Whether a received datagram answers `query` (the bytes sent by BuildDnsQuery): it is a reply
// (the QR flag set) with the query's identifier bytes, one question, and that question's name,
// type and class equal to the query's (the name compared without regard to ASCII case). A
// datagram that fails is not the answer, whoever sent it.
bool DnsReplyMatchesQuery(const uint8_t* reply, size_t size, const std::string& query);

// Four decimal parts (one or more digits each, value up to 255, leading zeros allowed) separated
// by single dots, nothing else. Writes the 4 bytes in network order.
bool ParseDottedAddress(const std::string& text, uint8_t address[4]);

// Writes "a.b.c.d" (no leading zeros) for an address in network byte order as stored in memory;
// returns `buffer`, or null when `size` is below 16.
char* FormatDottedAddress(uint32_t address, char* buffer, size_t size);

}  // namespace tavrin
