// CTCPClient: one TCP connection to one host, directly or through an HTTP proxy's CONNECT
// tunnel, with host name resolution by the process-wide resolver mode. Used by one thread at a
// time; the shared network settings are read and written only under the ProcessSettings lock.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>

#include "net/http_reply.h"
#include "net/proxy_list.h"

namespace tavrin {

class CTCPClient : public IByteSource {
 public:
  CTCPClient() = default;
  virtual ~CTCPClient();
  CTCPClient(const CTCPClient&) = delete;
  CTCPClient& operator=(const CTCPClient&) = delete;

  // Copies resolver mode and server from ProcessSettings (under its lock) into this client.
  void LoadResolverSettings();
  // Stores host and port and resolves the host by this client's resolver mode: 0 the system
  // resolver, 1 the own DNS query to the resolver server (the host text then becomes the dotted
  // address). Raises Failure("Can't resolve host name").
  void Resolve(const std::string& host, uint16_t port);
  // Resolve, and on any failure switch this client to the own DNS query at the first public
  // resolver and resolve once more; a second failure raises to the caller. A success after the
  // switch is handed to the network check report, which makes the switch process-wide.
  void ResolveWithSwitch(const std::string& host, uint16_t port);

  // A fresh connection to the resolved address, directly (two tries) or through the proxy of
  // this client's proxy fields. Raises "Can't create socket", "Connect failed", "Can't set not
  // block", "Can't connect proxy server", "Can't set block", "Proxy failed", "Proxy not support".
  void Connect();
  // Connect with the proxy fields refreshed from ProcessSettings; after a failure, rotates by the
  // parity of the failure count (odd: the system proxy, even: direct) and connects once more,
  // whose failure raises. A success after rotating is handed to the network check report.
  void Open();

  // Milliseconds; -1 means "not applied". Applied at once when a socket is open, and to every
  // new socket after Connect.
  void SetReceiveTimeout(int32_t milliseconds);
  void SetSendTimeout(int32_t milliseconds);

  // Raises Failure("Server can't recv data") when a send call sends nothing and
  // Failure("socket send failed") when it fails. An empty text sends nothing.
  void SendAll(const std::string& bytes);
  void SendAll(const char* data, size_t size);
  // IByteSource: raises "Server can't send data" (peer closed) or "socket recv failed".
  void ReceiveExact(char* buffer, size_t n) override;
  // One receive call of at most `size` bytes, for callers that keep their own buffer (the
  // transfer threads): the count received, 0 when the peer closed, -1 on an error or when the
  // receive time-out ran out (also without an open socket). Raises nothing.
  int ReceiveSome(char* buffer, int size);
  // One send call of at most `size` bytes: the count sent, 0 or -1 when nothing could be sent
  // (also without an open socket). Raises nothing.
  int SendSome(const char* data, int size);
  void Close();

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  uint32_t address() const { return address_; }  // network order, as stored in memory
  bool is_open() const { return socket_ != INVALID_SOCKET; }
  int32_t connect_failures() const { return connect_failures_; }
  const ProxySetting& proxy() const { return proxy_; }
  int32_t resolver_mode() const { return resolver_mode_; }
  const std::string& resolver_server() const { return resolver_server_; }
  // Tests and callers that manage their own settings.
  void set_proxy(const ProxySetting& proxy) { proxy_ = proxy; }
  void set_resolver(int32_t mode, const std::string& server) {
    resolver_mode_ = mode;
    resolver_server_ = server;
  }

 private:
  void ConnectThroughProxy();
  void RunTunnelHandshake();
  void ApplyTimeouts();

  std::string host_;
  uint32_t address_ = 0xffffffffu;
  uint16_t port_ = 0;
  uint16_t port_network_ = 0xffff;
  int32_t receive_timeout_ = -1;
  int32_t send_timeout_ = -1;
  int32_t connect_failures_ = 0;
  SOCKET socket_ = INVALID_SOCKET;
  ProxySetting proxy_;
  int32_t resolver_mode_ = 0;
  std::string resolver_server_;
};

// The system resolver: the first IPv4 address of `host` (network order), or false. Tests inject
// a replacement so that no test ever asks the machine's DNS; null restores gethostbyname. Set it
// before the code under test runs.
using SystemResolverFn = bool (*)(const std::string& host, uint32_t* address);
bool SystemResolve(const std::string& host, uint32_t* address);
void SetSystemResolverForTesting(SystemResolverFn resolver);

}  // namespace tavrin
