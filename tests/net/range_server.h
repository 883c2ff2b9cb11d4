// A scripted HTTP server for ranged GETs of a package, for the download tests: it answers each
// request with the asked range (206), and a shaping function can change the head or the body
// of any connection or cut it short.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "tests/net/loopback_peers.h"

namespace tavrin::testing {

// Deterministic package bytes.
inline std::string Package(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  return bytes;
}

// "Range:bytes=a-b" of a recorded request; {-1, -1} without one.
inline std::pair<int64_t, int64_t> RangeOf(const std::string& request) {
  const size_t at = request.find("Range:bytes=");
  if (at == std::string::npos)
    return {-1, -1};
  const std::string value = request.substr(at + 12);
  const size_t dash = value.find('-');
  return {std::stoll(value.substr(0, dash)), std::stoll(value.substr(dash + 1))};
}

// Serves `package` to ranged GETs. GET number n (from 0) is shaped by `shape(n, first, last,
// head, body)`, which may change the head or the body before they are sent and returns how many
// bytes of head + body to send before closing (-1: all). A HEAD gets 200 with the package's
// length and the header lines `head_lines` (each ending in "\r\n").
using Shape = std::function<int64_t(int, int64_t, int64_t, std::string*, std::string*)>;

inline ScriptedTcpServer::Script ServePackage(const std::string& package, Shape shape = nullptr,
                                              const std::string& head_lines = "") {
  auto connection = std::make_shared<int>(0);
  return [package, shape, connection, head_lines](SOCKET s, ScriptedTcpServer& server) {
    const std::string request = ReadHttpRequest(s);
    server.Record(request);
    if (request.compare(0, 5, "HEAD ") == 0) {
      SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size()) +
                      "\r\n" + head_lines + "\r\n");
      return;
    }
    auto [first, last] = RangeOf(request);
    if (first < 0) {
      first = 0;
      last = static_cast<int64_t>(package.size()) - 1;
    }
    std::string body = package.substr(static_cast<size_t>(first),
                                      static_cast<size_t>(last - first + 1));
    std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                       std::to_string(first) + "-" + std::to_string(last) + "/" +
                       std::to_string(package.size()) + "\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n";
    int64_t cut = -1;
    if (shape)
      cut = shape((*connection)++, first, last, &head, &body);
    std::string all = head + body;
    if (cut >= 0 && static_cast<size_t>(cut) < all.size())
      all.resize(static_cast<size_t>(cut));
    SendText(s, all);
  };
}

}  // namespace tavrin::testing
