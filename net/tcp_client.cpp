/*
 * Holds one TCP connection that goes direct or through an HTTP tunnel proxy, and resolves host
 * names with the system resolver or an own DNS query. The usual order is Resolve or
 * ResolveWithSwitch to fix host_, address_ and the port, then Open, which reads the proxy
 * settings, calls Connect and, on failure, retries once with a changed proxy choice. Connect opens
 * the socket, applies the stored time-outs and runs the CONNECT handshake for a proxy. The send
 * and receive helpers then work on socket_ until Close. Process settings feed the resolver and
 * proxy choices, and a test hook can replace the system resolver.
 */
#include "net/tcp_client.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstring>

#include "core/support/failure.h"
#include "core/support/process_settings.h"
#include "net/dns_query.h"
#include "net/http_reply.h"
#include "net/http_request.h"
#include "net/system_proxy.h"
#include "core/support/support_log.h"
#include "telemetry/network_check.h"

namespace tavrin {
namespace {

constexpr long kProxyConnectWaitSeconds = 1;
constexpr size_t kResolvedTextBuffer = 256;

// Read on every SystemResolve call and set from tests; atomic so that a swap from another thread
// is seen whole.
std::atomic<SystemResolverFn> g_system_resolver_override{nullptr};

// Takes only the first IPv4 address, copied in the network byte order gethostbyname gives.
bool GetHostByName(const std::string& host, uint32_t* address) {
  const hostent* entry = ::gethostbyname(host.c_str());
  if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list ||
      !entry->h_addr_list[0]) {
    return false;
  }
  std::memcpy(address, entry->h_addr_list[0], 4);
  return true;
}

sockaddr_in SocketAddress(uint32_t address, uint16_t port_network) {
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = port_network;
  to.sin_addr.s_addr = address;
  return to;
}

// A failed option leaves the socket without that time-out; nothing reports it.
void SetSocketTimeout(SOCKET s, int option, int32_t milliseconds) {
  const DWORD value = static_cast<DWORD>(milliseconds);
  ::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof(value));
}

// FIONBIO takes 1 for non-blocking and 0 for blocking.
bool SetBlocking(SOCKET s, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ::ioctlsocket(s, FIONBIO, &non_blocking) == 0;
}

}  // namespace

bool SystemResolve(const std::string& host, uint32_t* address) {
  const SystemResolverFn override_fn = g_system_resolver_override.load();
  return override_fn ? override_fn(host, address) : GetHostByName(host, address);
}

void SetSystemResolverForTesting(SystemResolverFn resolver) {
  g_system_resolver_override.store(resolver);
}

CTCPClient::~CTCPClient() {
  Close();
}

// Copies the resolver mode and server out of the shared process settings through
// WithProcessSettings.
void CTCPClient::LoadResolverSettings() {
  WithProcessSettings([this](ProcessSettings& settings) {
    resolver_mode_ = settings.resolver_mode;
    resolver_server_ = settings.resolver_server;
  });
}

// Mode 0 uses the system resolver and mode 1 the own DNS query; any other mode throws. host_ and
// port_ are set first, so they hold the request even when resolving throws.
void CTCPClient::Resolve(const std::string& host, uint16_t port) {
  host_ = host;
  port_ = port;
  uint32_t address = 0;
  bool resolved = false;
  if (resolver_mode_ == 0) {
    resolved = SystemResolve(host, &address);
  } else if (resolver_mode_ == 1) {
    DnsQueryResult result;
    if (QueryDns(host, resolver_server_, &result) == 0 && result.count >= 1) {
      char dotted[kResolvedTextBuffer];
      // Only the first answer is used; it is turned into dotted text and read back by the system
      // resolver to get the numeric address.
      FormatDottedAddress(result.addresses[0], dotted, sizeof(dotted));
      // The dotted text resolves without any network traffic.
      resolved = SystemResolve(dotted, &address);
      // From here host_ is the dotted address, so the logs and the tunnel request name the address
      // rather than the original host.
      host_ = dotted;
    }
  } else {
    throw Failure("Can't resolve host name");
  }
  if (!resolved) {
    SupportLog("net", "%s cannot be resolved (%s)", host.c_str(),
               resolver_mode_ == 0 ? "system resolver" : "own DNS query");
    throw Failure("Can't resolve host name");
  }
  address_ = address;
  // Stored in network byte order, ready for sockaddr_in.
  port_network_ = ::htons(port);
  if (resolver_mode_ != 0) {
    SupportLog("net", "%s resolved to %s by the own DNS query (server %s)", host.c_str(),
               host_.c_str(), resolver_server_.empty() ? "configured" : resolver_server_.c_str());
  }
}

// If the configured resolver fails, this switches the client to the own DNS query with the first
// public resolver (an empty server when the list is empty) and tries once more; a second failure
// throws to the caller. The switch is reported only when the second attempt succeeds.
void CTCPClient::ResolveWithSwitch(const std::string& host, uint16_t port) {
  try {
    Resolve(host, port);
    return;
  } catch (const Failure&) {
    const std::vector<std::string>& resolvers = PublicResolvers();
    set_resolver(1, resolvers.empty() ? std::string() : resolvers.front());
    SupportLog("net", "resolving %s failed: switching to the own DNS query (%s)", host.c_str(),
               resolver_server_.empty() ? "configured servers" : resolver_server_.c_str());
  }
  Resolve(host, port);
  ReportResolverUse(resolver_mode_, resolver_server_);
}

void CTCPClient::Connect() {
  // Any earlier socket is closed first, so Connect can run again for a retry.
  Close();
  socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET)
    throw Failure("Can't create socket");
  if (proxy_.kind == 0) {
    const sockaddr_in to = SocketAddress(address_, port_network_);
    const sockaddr* target = reinterpret_cast<const sockaddr*>(&to);
    if (::connect(socket_, target, sizeof(to)) != 0 && ::connect(socket_, target, sizeof(to)) != 0)
      throw Failure("Connect failed");
  } else {
    ConnectThroughProxy();
  }
  // Time-outs are set before the handshake, so the byte-by-byte read of the proxy's reply is
  // bounded by the receive time-out.
  ApplyTimeouts();
  if (proxy_.kind == 0)
    return;
  // Only kind 1, the CONNECT tunnel, is run; any other kind fails after the socket to the proxy is
  // already connected.
  if (proxy_.kind != 1)
    throw Failure("Proxy not support");
  RunTunnelHandshake();
}

void CTCPClient::ConnectThroughProxy() {
  // Connecting in non-blocking mode lets select bound the wait to kProxyConnectWaitSeconds; the
  // socket returns to blocking mode afterwards.
  if (!SetBlocking(socket_, false))
    throw Failure("Can't set not block");
  uint32_t proxy_address = 0;
  if (!SystemResolve(proxy_.host, &proxy_address))
    throw Failure("Can't connect proxy server");
  const sockaddr_in to =
      SocketAddress(proxy_address, ::htons(static_cast<uint16_t>(proxy_.port)));
  // WSAEWOULDBLOCK means the connect is in progress; writability within the wait plus a zero
  // SO_ERROR means it succeeded.
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK)
      throw Failure("Can't connect proxy server");
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket_, &writable);
    timeval wait = {kProxyConnectWaitSeconds, 0};
    if (::select(0, nullptr, &writable, nullptr, &wait) <= 0 || !FD_ISSET(socket_, &writable))
      throw Failure("Can't connect proxy server");
    int error = 0;
    int error_size = sizeof(error);
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                     &error_size) != 0 ||
        error != 0) {
      throw Failure("Can't connect proxy server");
    }
  }
  if (!SetBlocking(socket_, true))
    throw Failure("Can't set block");
}

void CTCPClient::RunTunnelHandshake() {
  const std::string request = BuildConnectRequest(host_, port_);
  if (::send(socket_, request.data(), static_cast<int>(request.size()), 0) <= 0)
    throw Failure("Proxy failed");
  // The proxy's reply head is read up to its empty line, one byte per receive so that no byte of
  // the tunnel is taken with it, and bounded like any reply head. A head that arrives in several
  // pieces is read whole; its end must arrive before the tunnel is used, or the rest of the head
  // would be read as the start of the target's reply.
  std::string head;
  // Stops at the first "\r\n\r\n". Reaching kReplyHeaderLimit bytes without it, a closed
  // connection or a receive error, a time-out included, fails.
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
    if (head.size() >= kReplyHeaderLimit)
      throw Failure("Proxy failed");
    char byte = 0;
    if (::recv(socket_, &byte, 1, 0) != 1)
      throw Failure("Proxy failed");
    head += byte;
  }
  if (!IsTunnelAccepted(head.data(), head.size()))
    throw Failure("Proxy failed");
}

void CTCPClient::Open() {
  // Proxy settings are reloaded on every Open, so a route chosen after an earlier failure gives
  // way to the configured one for the first try.
  WithProcessSettings([this](ProcessSettings& settings) {
    proxy_.kind = settings.proxy_kind;
    proxy_.host = settings.proxy_host;
    proxy_.port = settings.proxy_port;
  });
  try {
    Connect();
    SupportLog("net", "connected to %s:%u %s%s", host_.c_str(), static_cast<unsigned>(port_),
               proxy_.kind == 0 ? "directly" : "through the proxy ",
               proxy_.kind == 0 ? "" : proxy_.host.c_str());
    return;
  } catch (const Failure& error) {
    // connect_failures_ lives across Open calls: odd failures try the system proxy for this host
    // and even ones go direct, so repeated failures alternate. When DiscoverSystemProxy leaves the
    // setting unchanged, the retry repeats the same route.
    ++connect_failures_;
    if (connect_failures_ % 2 == 1)
      DiscoverSystemProxy("http://" + host_, &proxy_);
    else
      proxy_.kind = 0;
    SupportLog("net", "connect to %s:%u failed (%s): next try %s%s%s", host_.c_str(),
               static_cast<unsigned>(port_), error.what(),
               proxy_.kind == 0 ? "direct" : "through the proxy ",
               proxy_.kind == 0 ? "" : proxy_.host.c_str(),
               proxy_.kind == 0 ? "" : (":" + std::to_string(proxy_.port)).c_str());
  }
  // A failure of this second try propagates; only a successful retry reports the route used.
  Connect();
  SupportLog("net", "connected to %s:%u %s", host_.c_str(), static_cast<unsigned>(port_),
             proxy_.kind == 0 ? "directly" : "through the proxy");
  ReportProxyUse(proxy_.kind, proxy_.host, proxy_.port);
}

void CTCPClient::ApplyTimeouts() {
  // -1 marks a time-out that was never set, which leaves the socket's default.
  if (receive_timeout_ != -1)
    SetSocketTimeout(socket_, SO_RCVTIMEO, receive_timeout_);
  if (send_timeout_ != -1)
    SetSocketTimeout(socket_, SO_SNDTIMEO, send_timeout_);
}

void CTCPClient::SetReceiveTimeout(int32_t milliseconds) {
  // An unchanged value skips the system call; without a socket the value is only stored, and
  // ApplyTimeouts applies it at the next Connect.
  if (milliseconds == receive_timeout_)
    return;
  receive_timeout_ = milliseconds;
  if (socket_ != INVALID_SOCKET)
    SetSocketTimeout(socket_, SO_RCVTIMEO, milliseconds);
}

void CTCPClient::SetSendTimeout(int32_t milliseconds) {
  if (milliseconds == send_timeout_)
    return;
  send_timeout_ = milliseconds;
  if (socket_ != INVALID_SOCKET)
    SetSocketTimeout(socket_, SO_SNDTIMEO, milliseconds);
}

void CTCPClient::SendAll(const std::string& bytes) {
  SendAll(bytes.data(), bytes.size());
}

void CTCPClient::SendAll(const char* data, size_t size) {
  // send may take fewer bytes than offered, so the loop moves past what was sent until everything
  // is out; a zero return throws rather than looping forever.
  while (size > 0) {
    const int sent = ::send(socket_, data, static_cast<int>(size), 0);
    if (sent == SOCKET_ERROR)
      throw Failure("socket send failed");
    if (sent == 0)
      throw Failure("Server can't recv data");
    data += sent;
    size -= static_cast<size_t>(sent);
  }
}

void CTCPClient::ReceiveExact(char* buffer, size_t n) {
  while (n > 0) {
    // Fills exactly n bytes; a connection closed before that throws.
    const int received = ::recv(socket_, buffer, static_cast<int>(n), 0);
    if (received == SOCKET_ERROR)
      throw Failure("socket recv failed");
    if (received == 0)
      throw Failure("Server can't send data");
    buffer += received;
    n -= static_cast<size_t>(received);
  }
}

// Returns -1 with no socket or on an error, 0 when the peer has closed, and otherwise the number
// of bytes received.
int CTCPClient::ReceiveSome(char* buffer, int size) {
  if (socket_ == INVALID_SOCKET)
    return -1;
  const int received = ::recv(socket_, buffer, size, 0);
  return received == SOCKET_ERROR ? -1 : received;
}

int CTCPClient::SendSome(const char* data, int size) {
  if (socket_ == INVALID_SOCKET)
    return -1;
  const int sent = ::send(socket_, data, size, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

void CTCPClient::Close() {
  if (socket_ != INVALID_SOCKET) {
    ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
}

}  // namespace tavrin
