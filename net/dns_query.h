// The own DNS query: one UDP datagram to one server's port 53, one reply, at most 20 addresses.
// Callable from any thread; no state beyond one socket per query.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/dns_packet.h"

namespace tavrin {

struct DnsQueryResult {
  int32_t count = 0;                           // 0 to kMaxDnsAddresses
  uint32_t addresses[kMaxDnsAddresses] = {};  // network order, in answer order
};

// How long the query waits for the reply.
constexpr int32_t kDnsReplyWaitMs = 3000;

// Asks `server` (a dotted address; otherwise the system's configured DNS servers, otherwise the
// public resolvers: the first of the chosen list) for the address records of `name`. Returns 0
// with at least one address, or -1 for every failure (no socket, send failed, no reply within
// 3 seconds, an error, no address record). Only a reply to this query counts: a datagram from
// another address or port than the server's port 53, or one that fails DnsReplyMatchesQuery
// (identifier, reply flag, question), is dropped and the wait goes on. Never raises.
int32_t QueryDns(const std::string& name, const std::string& server, DnsQueryResult* result);

// The six public resolvers (deployment values), in order; the first is the one the resolver
// switch writes.
const std::vector<std::string>& PublicResolvers();

// Tests: replace the public resolver list (null restores the deployment values) and the system's
// configured DNS servers (null restores GetNetworkParams), so that no test ever sends a packet to
// a server outside loopback. Set them before the code under test runs.
void SetPublicResolversForTesting(const std::vector<std::string>* resolvers);
using SystemDnsServersFn = std::vector<std::string> (*)();
void SetSystemDnsServersForTesting(SystemDnsServersFn servers);
// Tests with a DNS peer inside the test process: Wine binds such a peer to every loopback
// address, so its replies come from 127.0.0.1 whichever address was asked. While set, the
// sender's address is not compared (identifier and question still are); the check itself is
// tested against the local services' DNS role, whose sockets are bound exactly.
void SetAnyDnsReplySourceForTesting(bool any);

}  // namespace tavrin
