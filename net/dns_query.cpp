/*
 * Sends one DNS address query over UDP and collects the IPv4 addresses from the reply that matches
 * it. QueryDns picks the server, builds the packet with BuildDnsQuery and sends it. It then
 * alternates WaitReadable and recvfrom until a datagram from the server's port 53 passes
 * DnsReplyMatchesQuery or the 3-second budget runs out. Three atomic test hooks are shared by
 * every call and read at each query, so a hook takes effect for queries started after it is set.
 */
#include "net/dns_query.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <atomic>
#include <cstring>

#include "deployment/values.h"

namespace tavrin {
namespace {

constexpr uint16_t kDnsPort = 53;
constexpr size_t kReplyBuffer = 65536;
// When GetNetworkParams needs more room than this, the call fails and ConfiguredDnsServers returns
// an empty list.
constexpr ULONG kNetworkParamsBuffer = 584;  // one FIXED_INFO

// Null means the deployment list. It is read on every PublicResolvers call, so the vector it
// points to must outlive every use of the returned reference.
std::atomic<const std::vector<std::string>*> g_public_resolvers_override{nullptr};
std::atomic<SystemDnsServersFn> g_system_dns_servers_override{nullptr};
// While true, QueryDns accepts a datagram from any sender; the identifier and question are still
// checked.
std::atomic<bool> g_any_reply_source{false};

std::vector<std::string> ConfiguredDnsServers() {
  std::vector<std::string> servers;
  // The alignment lets the FIXED_INFO cast over this byte buffer hold its pointer members properly
  // aligned.
  alignas(8) unsigned char buffer[kNetworkParamsBuffer];
  ULONG size = sizeof(buffer);
  auto* info = reinterpret_cast<FIXED_INFO*>(buffer);
  if (::GetNetworkParams(info, &size) != ERROR_SUCCESS)
    return servers;
  for (const IP_ADDR_STRING* entry = &info->DnsServerList; entry; entry = entry->Next) {
    // Entries with empty text are skipped, so an empty result means no usable server was listed.
    if (entry->IpAddress.String[0] != '\0')
      servers.emplace_back(entry->IpAddress.String);
  }
  return servers;
}

std::vector<std::string> SystemDnsServers() {
  const SystemDnsServersFn override_fn = g_system_dns_servers_override.load();
  return override_fn ? override_fn() : ConfiguredDnsServers();
}

// Owns the query's UDP socket.
class ScopedSocket {
 public:
  explicit ScopedSocket(SOCKET s) : socket_(s) {}
  // Closes the socket on every return path of QueryDns; a failed socket() result is never passed
  // to closesocket.
  ~ScopedSocket() {
    if (socket_ != INVALID_SOCKET)
      ::closesocket(socket_);
  }
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

// Waits until the socket is readable or has an error, at most `wait_ms`, repeating an
// interrupted wait. True only when it is readable without an error.
bool WaitReadable(SOCKET s, DWORD wait_ms) {
  for (;;) {
    fd_set readable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(s, &readable);
    FD_SET(s, &failed);
    // Splits milliseconds into seconds and microseconds: 3000 gives {3, 0} and 1250 gives {1,
    // 250000}.
    timeval wait = {static_cast<long>(wait_ms / 1000), static_cast<long>((wait_ms % 1000) * 1000)};
    const int ready = ::select(0, &readable, nullptr, &failed, &wait);
    if (ready == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR)
      continue;
    // A timeout makes select return 0, so the result is false. An error flag wins over
    // readability.
    return ready > 0 && !FD_ISSET(s, &failed) && FD_ISSET(s, &readable);
  }
}

}  // namespace

const std::vector<std::string>& PublicResolvers() {
  // Built once, on the first call, from the deployment values; the override is checked on every
  // call.
  static const std::vector<std::string> resolvers(std::begin(deployment::kPublicResolvers),
                                                  std::end(deployment::kPublicResolvers));
  const std::vector<std::string>* override_list = g_public_resolvers_override.load();
  return override_list ? *override_list : resolvers;
}

void SetPublicResolversForTesting(const std::vector<std::string>* resolvers) {
  g_public_resolvers_override.store(resolvers);
}

void SetSystemDnsServersForTesting(SystemDnsServersFn servers) {
  g_system_dns_servers_override.store(servers);
}

void SetAnyDnsReplySourceForTesting(bool any) {
  g_any_reply_source.store(any);
}

int32_t QueryDns(const std::string& name, const std::string& server, DnsQueryResult* result) {
  *result = DnsQueryResult();
  uint8_t server_address[4];
  // A server text that is not a dotted address, empty included, falls back to a list. Only the
  // first entry of that list is tried: if it is not dotted, the query fails without trying the
  // rest.
  if (!ParseDottedAddress(server, server_address)) {
    std::vector<std::string> servers = SystemDnsServers();
    if (servers.empty())
      servers = PublicResolvers();
    if (servers.empty() || !ParseDottedAddress(servers.front(), server_address))
      return -1;
  }

  ScopedSocket udp(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  if (udp.get() == INVALID_SOCKET)
    return -1;
  // Every query from the same process carries this same identifier.
  const uint16_t identifier = static_cast<uint16_t>(::GetCurrentProcessId() & 0xffff);
  const std::string query = BuildDnsQuery(name, identifier);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = ::htons(kDnsPort);
  std::memcpy(&to.sin_addr, server_address, 4);
  if (::sendto(udp.get(), query.data(), static_cast<int>(query.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == SOCKET_ERROR) {
    return -1;
  }
  // Only the answer to this query counts: a datagram from another address or port, or one that
  // is not a reply to this identifier and question, is dropped and the wait goes on (within the
  // same 3 seconds), so a forged or stray datagram can neither answer nor end the query.
  const std::string expected_from(reinterpret_cast<const char*>(server_address), 4);
  // 65536 bytes holds the largest possible UDP datagram, so a reply is never cut short by the
  // buffer.
  std::vector<uint8_t> reply(kReplyBuffer);
  std::vector<uint32_t> addresses;
  const DWORD start = ::GetTickCount();
  for (;;) {
    // Unsigned subtraction keeps the elapsed time right across the GetTickCount wraparound.
    const DWORD waited = ::GetTickCount() - start;
    // Each pass waits only for the time left. After 1200 ms spent on dropped datagrams, the next
    // wait is at most 1800 ms.
    if (waited >= static_cast<DWORD>(kDnsReplyWaitMs) ||
        !WaitReadable(udp.get(), static_cast<DWORD>(kDnsReplyWaitMs) - waited)) {
      return -1;
    }
    sockaddr_in from = {};
    int from_size = sizeof(from);
    const int received = ::recvfrom(udp.get(), reinterpret_cast<char*>(reply.data()),
                                    static_cast<int>(reply.size()), 0,
                                    reinterpret_cast<sockaddr*>(&from), &from_size);
    if (received == SOCKET_ERROR || received < 0) {
      // A port-unreachable notice for an earlier datagram reads as an error on some systems;
      // anything else ends the query.
      if (::WSAGetLastError() == WSAECONNRESET)
        continue;
      return -1;
    }
    // The size check keeps the comparison inside an IPv4 sender address. The port is compared in
    // network order.
    const bool from_server = g_any_reply_source.load() ||
                             (from_size >= static_cast<int>(sizeof(sockaddr_in)) &&
                              from.sin_family == AF_INET && from.sin_port == ::htons(kDnsPort) &&
                              std::memcmp(&from.sin_addr, expected_from.data(), 4) == 0);
    if (!from_server ||
        !DnsReplyMatchesQuery(reply.data(), static_cast<size_t>(received), query)) {
      continue;
    }
    // Answers are read right after a question of this query's encoded length. DnsReplyMatchesQuery
    // has already confirmed that the reply's question equals the one sent.
    addresses = ReadDnsReply(reply.data(), static_cast<size_t>(received),
                             EncodeDnsName(name).size());
    break;
  }
  // A matching reply with no address record still fails.
  if (addresses.empty())
    return -1;
  result->count = static_cast<int32_t>(addresses.size());
  // ReadDnsReply returns at most kMaxDnsAddresses entries, so the copy fits the fixed array.
  std::memcpy(result->addresses, addresses.data(), addresses.size() * sizeof(uint32_t));
  return 0;
}

}  // namespace tavrin
