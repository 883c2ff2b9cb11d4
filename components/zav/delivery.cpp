/*
 * Carries spooled records to the collector over plain HTTP/1.1 on raw Winsock TCP sockets.
 * DeliverSpool peeks a batch at the spool's head, builds its JSON body, signs it when a signer is
 * given, and posts it with PostJson. Records leave the spool only after a 2xx reply, or after
 * being dropped as refused for good. PostJson resolves the host, connects with a time-out, sends
 * headers and body, reads until the server closes, and parses the status from the first line.
 */
#include "components/zav/delivery.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <ctime>
#include <set>
#include <vector>

#include "components/zav/signer.h"

namespace zav {
namespace {

// Owns one IPv4 TCP socket and closes it at scope exit, so every early return of PostJson releases
// it.
class Socket {
 public:
  Socket() : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
  ~Socket() {
    if (socket_ != INVALID_SOCKET)
      ::closesocket(socket_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return socket_; }
  bool valid() const { return socket_ != INVALID_SOCKET; }

 private:
  SOCKET socket_;
};

bool ResolveIPv4(const std::string& host, in_addr* address) {
  // A dotted address is used as is; only other names go to getaddrinfo, and only its first IPv4
  // result is taken.
  const unsigned long dotted = ::inet_addr(host.c_str());
  if (dotted != INADDR_NONE) {
    address->s_addr = dotted;
    return true;
  }
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    return false;
  *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

bool ConnectWithTimeout(SOCKET s, const sockaddr_in& to, DWORD timeout_ms) {
  u_long non_blocking = 1;
  ::ioctlsocket(s, FIONBIO, &non_blocking);
  // A non-blocking connect normally reports WSAEWOULDBLOCK. select then waits for writable
  // (connected) or the exception set (failed), and SO_ERROR confirms the result. A return of 0
  // from select is the time-out.
  if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK)
      return false;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait = {static_cast<long>(timeout_ms / 1000),
                    static_cast<long>((timeout_ms % 1000) * 1000)};
    if (::select(0, nullptr, &writable, &failed, &wait) <= 0 || FD_ISSET(s, &failed))
      return false;
    int error = 0;
    int length = sizeof(error);
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 ||
        error)
      return false;
  }
  // Back to blocking, so the send and receive time-outs that PostJson sets govern the exchange.
  non_blocking = 0;
  ::ioctlsocket(s, FIONBIO, &non_blocking);
  return true;
}

bool SendAll(SOCKET s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take fewer bytes than asked, so the loop resumes from the offset until every byte
    // is sent.
    const int n = ::send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// "HTTP/1.x NNN ..." -> NNN; 0 when the line is not a status line.
int StatusOf(const std::string& reply) {
  // Needs 12 bytes to reach three digits: "HTTP/1.1 404 Not Found" has ' ' at 8 and "404" at 9 to
  // 11, giving 404.
  if (reply.compare(0, 7, "HTTP/1.") != 0 || reply.size() < 12 || reply[8] != ' ')
    return 0;
  int status = 0;
  for (int i = 9; i < 12; ++i) {
    if (reply[i] < '0' || reply[i] > '9')
      return 0;
    status = status * 10 + (reply[i] - '0');
  }
  return status;
}

int64_t NowSeconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

int PostJson(const Destination& destination,
             const std::string& body,
             const Headers& headers,
             std::string* reply_body) {
  reply_body->clear();
  in_addr address;
  if (!ResolveIPv4(destination.host, &address))
    return 0;
  Socket s;
  if (!s.valid())
    return 0;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(destination.port));
  to.sin_addr = address;
  if (!ConnectWithTimeout(s.get(), to, kConnectTimeoutMs))
    return 0;
  const DWORD timeout = kExchangeTimeoutMs;
  ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof(timeout));
  ::setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof(timeout));

  std::string host_header = destination.host;
  // Port 80 is the HTTP default, so only other ports appear in Host, e.g. "host:8080".
  if (destination.port != 80)
    host_header += ":" + std::to_string(destination.port);
  std::string request = "POST " + destination.path + " HTTP/1.1\r\nHost: " + host_header +
                        "\r\nUser-Agent: Zav/1.0\r\n"
                        "Content-Type: application/json; charset=utf-8\r\n";
  for (const auto& [name, value] : headers)
    request += name + ": " + value + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  if (!SendAll(s.get(), request) || !SendAll(s.get(), body))
    return 0;

  // The reply is read until the server closes (Connection: close) or the cap is reached.
  std::string reply;
  char buffer[4096];
  for (;;) {
    const int n = ::recv(s.get(), buffer, sizeof(buffer), 0);
    if (n <= 0)
      break;
    reply.append(buffer, static_cast<size_t>(n));
    // The cap is checked after each append, so the reply may pass kMaxReplyBytes by up to one
    // 4096-byte read.
    if (reply.size() > kMaxReplyBytes)
      break;
  }
  const size_t header_end = reply.find("\r\n\r\n");
  // A reply without the blank line that ends the headers counts as no reply, returning 0.
  if (header_end == std::string::npos)
    return 0;
  *reply_body = reply.substr(header_end + 4);
  return StatusOf(reply);
}

bool IsRefusedForGood(int status) {
  return status >= 400 && status <= 499 && status != 408 && status != 429;
}

PassResult DeliverSpool(Spool* spool,
                        const std::string& sender,
                        BatchSigner* signer,
                        const std::atomic<bool>* cancel,
                        int* delivered,
                        RefusedBatch* refused,
                        int* dropped) {
  for (;;) {
    if (cancel && cancel->load())
      return PassResult::kCancelled;
    // The whole batch is posted to its first record's destination below.
    std::vector<SpoolEntry> batch = spool->PeekBatch(kBatchRecords, kBatchBytes);
    if (batch.empty())
      return PassResult::kEmpty;
    std::vector<std::string> lines;
    // The ids select which lines Remove deletes; duplicate ids collapse in the set.
    std::set<std::string> ids;
    for (const auto& entry : batch) {
      lines.push_back(entry.line);
      ids.insert(entry.id);
    }
    const std::string body = BatchBody(sender, NowSeconds(), lines);
    Headers headers;
    const std::string signature = signer ? signer->Sign(body) : std::string();
    if (!signature.empty())
      headers.emplace_back("X-Zav-Signature", signature);
    std::string reply;
    const int status = PostJson(batch.front().destination, body, headers, &reply);
    if (refused && IsRefusedForGood(status)) {
      // Refusals are counted per head record: the same first id adds one, a different one restarts
      // at 1. With kRefusedBatchTries at 3, the third refusal of one head batch drops it.
      if (refused->first_id == batch.front().id) {
        ++refused->refusals;
      } else {
        refused->first_id = batch.front().id;
        refused->refusals = 1;
      }
      if (refused->refusals < kRefusedBatchTries)
        return PassResult::kFailed;
      // Refused for good, again and again: drop it and go on with the records behind it.
      if (!spool->Remove(ids))
        return PassResult::kFailed;
      *refused = RefusedBatch();
      if (dropped)
        *dropped += static_cast<int>(batch.size());
      // After a drop the pass goes on with the records behind it instead of ending.
      continue;
    }
    if (status < 200 || status > 299)
      return PassResult::kFailed;
    // An accepted batch clears the count, so a later refusal starts again from 1.
    if (refused)
      *refused = RefusedBatch();
    // Accepted: a failed rewrite only means the collector sees these ids again (and drops them).
    if (!spool->Remove(ids))
      return PassResult::kFailed;
    if (delivered)
      *delivered += static_cast<int>(batch.size());
  }
}

}  // namespace zav
