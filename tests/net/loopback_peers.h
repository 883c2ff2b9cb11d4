// Scripted peers on loopback for the network tests: a TCP server that runs a script per accepted
// connection and a DNS server on UDP port 53, each on its own thread, bound to a 127.x address.
// Nothing here talks to any address outside 127.0.0.0/8.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::testing {

// Sends all of `bytes`; false when the peer went away.
inline bool SendText(SOCKET s, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int sent = ::send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
    if (sent <= 0)
      return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

// Reads an HTTP request: the header up to its empty line, then a body of its Content-Length.
// Returns what arrived (possibly partial when the client closed).
inline std::string ReadHttpRequest(SOCKET s) {
  std::string request;
  char byte;
  while (request.size() < 65536 && request.find("\r\n\r\n") == std::string::npos) {
    if (::recv(s, &byte, 1, 0) <= 0)
      return request;
    request.push_back(byte);
  }
  const size_t at = request.find("Content-Length: ");
  if (at != std::string::npos) {
    size_t length = std::stoul(request.substr(at + 16));
    std::vector<char> body(length);
    size_t got = 0;
    while (got < length) {
      const int n = ::recv(s, body.data() + got, static_cast<int>(length - got), 0);
      if (n <= 0)
        break;
      got += static_cast<size_t>(n);
    }
    request.append(body.data(), got);
  }
  return request;
}

inline sockaddr_in LoopbackAddress(const char* address, uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = ::htons(port);
  a.sin_addr.s_addr = ::inet_addr(address);
  return a;
}

// A TCP server on address:port. Each accepted connection runs `script` on the server's thread
// (one connection at a time) and is closed afterwards. Stops and joins in the destructor.
class ScriptedTcpServer {
 public:
  // The script gets the connection and the server (for recording and for waiting on stop).
  using Script = std::function<void(SOCKET, ScriptedTcpServer&)>;

  ScriptedTcpServer(const char* address, uint16_t port, Script script, int backlog = 8)
      : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL reuse = TRUE;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
                 sizeof(reuse));
    const sockaddr_in at = LoopbackAddress(address, port);
    listening_ = ::bind(listener_, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0 &&
                 ::listen(listener_, backlog) == 0;
    if (script_)
      thread_ = std::thread([this] { Loop(); });
  }
  ~ScriptedTcpServer() { Stop(); }
  ScriptedTcpServer(const ScriptedTcpServer&) = delete;
  ScriptedTcpServer& operator=(const ScriptedTcpServer&) = delete;

  bool listening() const { return listening_; }
  int connections() const { return connections_.load(); }
  // What the scripts recorded, in order.
  void Record(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    records_.push_back(text);
  }
  std::vector<std::string> records() {
    std::lock_guard<std::mutex> hold(mutex_);
    return records_;
  }
  // Waits up to `milliseconds` or until the server stops; true when it stopped.
  bool WaitForStop(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!stop_.load() && std::chrono::steady_clock::now() < until)
      ::Sleep(10);
    return stop_.load();
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (listener_ != INVALID_SOCKET)
      ::closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }

 private:
  void Loop() {
    while (!stop_.load()) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(listener_, &readable);
      timeval wait = {0, 20 * 1000};
      if (::select(0, &readable, nullptr, nullptr, &wait) <= 0)
        continue;
      SOCKET connection = ::accept(listener_, nullptr, nullptr);
      if (connection == INVALID_SOCKET)
        continue;
      ++connections_;
      script_(connection, *this);
      ::closesocket(connection);
    }
  }

  Script script_;
  SOCKET listener_ = INVALID_SOCKET;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> records_;
  std::thread thread_;
};

// A DNS server on UDP port 53 of a loopback address. `answer` gets each query datagram and
// returns the reply datagram, or an empty text to stay silent.
class ScriptedDnsServer {
 public:
  using Answer = std::function<std::string(const std::string& query)>;

  // Replies carry the query's identifier, as a resolver's do, unless `echo_identifier` is false
  // (then the answer's own first two bytes go out as they are).
  ScriptedDnsServer(const char* address, Answer answer, bool echo_identifier = true)
      : answer_(std::move(answer)), echo_identifier_(echo_identifier) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const sockaddr_in at = LoopbackAddress(address, 53);
    bound_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) == 0;
    thread_ = std::thread([this] { Loop(); });
  }
  ~ScriptedDnsServer() {
    stop_ = true;
    thread_.join();
    ::closesocket(socket_);
  }
  ScriptedDnsServer(const ScriptedDnsServer&) = delete;
  ScriptedDnsServer& operator=(const ScriptedDnsServer&) = delete;

  bool bound() const { return bound_; }
  std::vector<std::string> queries() {
    std::lock_guard<std::mutex> hold(mutex_);
    return queries_;
  }

 private:
  void Loop() {
    std::vector<char> buffer(65536);
    while (!stop_.load()) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(socket_, &readable);
      timeval wait = {0, 20 * 1000};
      if (::select(0, &readable, nullptr, nullptr, &wait) <= 0)
        continue;
      sockaddr_in from = {};
      int from_size = sizeof(from);
      const int n = ::recvfrom(socket_, buffer.data(), static_cast<int>(buffer.size()), 0,
                               reinterpret_cast<sockaddr*>(&from), &from_size);
      if (n <= 0)
        continue;
      const std::string query(buffer.data(), static_cast<size_t>(n));
      {
        std::lock_guard<std::mutex> hold(mutex_);
        queries_.push_back(query);
      }
      std::string reply = answer_(query);
      if (echo_identifier_ && reply.size() >= 2 && query.size() >= 2)
        reply.replace(0, 2, query, 0, 2);
      if (!reply.empty()) {
        ::sendto(socket_, reply.data(), static_cast<int>(reply.size()), 0,
                 reinterpret_cast<const sockaddr*>(&from), from_size);
      }
    }
  }

  Answer answer_;
  const bool echo_identifier_;
  SOCKET socket_ = INVALID_SOCKET;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> queries_;
  std::thread thread_;
};

}  // namespace tavrin::testing
