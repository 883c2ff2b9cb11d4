// The byte-exact texts the HTTP client sends: HEAD, GET and multipart POST requests, the
// multipart form, and the proxy tunnel's CONNECT request and reply check. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace tavrin {

// Written before every part of a form body (42 bytes: 29 dashes, then "7da1f4c300560").
constexpr char kFormDelimiter[] = "-----------------------------7da1f4c300560";
// The boundary parameter of the Content-Type header: the delimiter without its first two dashes.
constexpr char kFormBoundary[] = "---------------------------7da1f4c300560";
constexpr char kUserAgentLine[] = "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n";

// Whether a host and a path may go into a request line and a Host header: neither holds a blank,
// a carriage return, a line feed or any other control character (below 0x21, or 0x7f), so no
// address can end a line early, add header lines or split the request. Addresses come from the
// network (gateway replies, redirects, the banner configuration): an address that fails is
// refused, never sent.
bool IsRequestTargetSafe(const std::string& host, const std::string& path);

// The Host line is left out when `host` is empty.
std::string BuildHeadRequest(const std::string& host, const std::string& path);
std::string BuildGetRequest(const std::string& host, const std::string& path);
std::string BuildPostFormHeader(const std::string& host, const std::string& path,
                                int64_t body_length);

// A multipart form: fields ordered by plain byte comparison of their names. Used by one thread.
class FormData {
 public:
  // Adds a field, or replaces the value of the field of that name (it keeps its place in the
  // name order).
  void AddField(const std::string& name, const std::string& value);
  // Sets the send cursor back to the first field.
  void Rewind();
  // The bytes of the field under the cursor (delimiter, part header, value, line end; the last
  // field also carries the closing delimiter line), and advances the cursor. False once every
  // field was taken.
  bool NextPart(std::string* bytes);
  // The exact number of bytes of all parts together.
  int64_t BodyLength() const;
  size_t size() const { return fields_.size(); }

 private:
  struct Field {
    std::string value;
    std::string part_header;  // Content-Disposition line and the empty line
  };
  std::map<std::string, Field> fields_;
  std::map<std::string, Field>::const_iterator cursor_ = fields_.end();
  bool cursor_set_ = false;
};

// The tunnel request "CONNECT host:port HTTP/1.1\r\n\r\n", as formatted into the 1024-byte
// request buffer (so at most 1023 bytes).
constexpr size_t kConnectRequestBuffer = 1024;
std::string BuildConnectRequest(const std::string& host, int port);
// Whether the proxy's reply (the received bytes; the text ends at the first zero byte) accepts
// the tunnel: at least 12 characters, and the 3 from offset 9 read as the decimal 200.
bool IsTunnelAccepted(const char* reply, size_t size);

}  // namespace tavrin
