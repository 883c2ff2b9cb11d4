// Drives the DNS reply reader and the check that ties a reply to its query: the first input byte
// is the length of the encoded question name that was sent, the rest is the received datagram.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/dns_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  // A copy of exactly the datagram, so that AddressSanitizer sees any read past its end.
  const std::vector<uint8_t> reply(data + 1, data + size);
  const std::vector<uint32_t> addresses =
      tavrin::ReadDnsReply(reply.empty() ? nullptr : reply.data(), reply.size(), data[0]);
  if (addresses.size() > tavrin::kMaxDnsAddresses)
    __builtin_trap();
  // A datagram taken as the answer carries the query's identifier and question.
  const std::string query = tavrin::BuildDnsQuery("gw.tavrin.test", 0x1234);
  if (tavrin::DnsReplyMatchesQuery(reply.empty() ? nullptr : reply.data(), reply.size(), query) &&
      (reply.size() < query.size() || reply[0] != 0x34 || reply[1] != 0x12))
    __builtin_trap();
  return 0;
}
