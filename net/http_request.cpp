/*
 * Builds the exact bytes of outgoing requests. Every builder writes its request line and an
 * optional Host line. A POST is sent as the header from BuildPostFormHeader, carrying
 * FormData::BodyLength, followed by the parts that FormData::NextPart hands out one by one in name
 * order. The CONNECT helpers format the tunnel request and judge the proxy's status line.
 */
#include "net/http_request.h"

#include <cstdio>
#include <cstring>

#include "core/support/text_util.h"

namespace tavrin {
namespace {

constexpr size_t kDelimiterLength = sizeof(kFormDelimiter) - 1;  // 42

std::string PartHeader(const std::string& name) {
  return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
}

}  // namespace

namespace {

bool HasLineBreakingByte(const std::string& text) {
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f)
      return true;
  }
  return false;
}

}  // namespace

bool IsRequestTargetSafe(const std::string& host, const std::string& path) {
  return !HasLineBreakingByte(host) && !HasLineBreakingByte(path);
}

std::string BuildHeadRequest(const std::string& host, const std::string& path) {
  std::string request = "HEAD " + path + " HTTP/1.1\r\n";
  if (!host.empty())
    request += "Host:" + host + "\r\n";
  request += "Accept:*/*\r\n";
  request += kUserAgentLine;
  request += "Connection:close\r\n";
  request += "\r\n";
  return request;
}

std::string BuildGetRequest(const std::string& host, const std::string& path) {
  std::string request = "GET " + path + " HTTP/1.1\r\n";
  if (!host.empty())
    request += "Host: " + host + "\r\n";
  request += "Connection: close\r\n\r\n";
  return request;
}

std::string BuildPostFormHeader(const std::string& host, const std::string& path,
                                int64_t body_length) {
  std::string request = "POST " + path + " HTTP/1.1\r\n";
  if (!host.empty())
    request += "Host: " + host + "\r\n";
  request += std::string("Content-Type: multipart/form-data; boundary=") + kFormBoundary + "\r\n";
  request += "Content-Length: " + FormatInt64(body_length) + "\r\n";
  request += "Connection: close\r\n\r\n";
  return request;
}

void FormData::AddField(const std::string& name, const std::string& value) {
  Field& field = fields_[name];
  field.value = value;
  field.part_header = PartHeader(name);
  cursor_set_ = false;  // the map changed under the cursor
}

void FormData::Rewind() {
  cursor_ = fields_.begin();
  cursor_set_ = true;
}

bool FormData::NextPart(std::string* bytes) {
  // After an AddField, or on the first call, sending starts again from the first field.
  if (!cursor_set_)
    Rewind();
  if (cursor_ == fields_.end())
    return false;
  const Field& field = cursor_->second;
  *bytes = std::string(kFormDelimiter) + "\r\n" + field.part_header + field.value + "\r\n";
  ++cursor_;
  // Only the last field carries the closing delimiter, so for a form with fields the concatenated
  // parts add up to BodyLength.
  if (cursor_ == fields_.end())
    *bytes += std::string(kFormDelimiter) + "--\r\n";
  return true;
}

int64_t FormData::BodyLength() const {
  int64_t total = 0;
  for (const auto& entry : fields_) {
    // Delimiter, "\r\n", part header, value, "\r\n". For the field "a" = "x": 42 + 2 + 44 + 1 + 2
    // = 91 bytes.
    total += static_cast<int64_t>(kDelimiterLength + 2 + entry.second.part_header.size() +
                                  entry.second.value.size() + 2);
  }
  // The closing delimiter plus its "--\r\n". The one-field example above totals 91 + 46 = 137.
  return total + static_cast<int64_t>(kDelimiterLength + 4);
}

std::string BuildConnectRequest(const std::string& host, int port) {
  char buffer[kConnectRequestBuffer];
  // snprintf cuts a longer text to 1023 bytes and always ends it with a zero.
  std::snprintf(buffer, sizeof(buffer), "CONNECT %s:%d HTTP/1.1\r\n\r\n", host.c_str(), port);
  return buffer;
}

bool IsTunnelAccepted(const char* reply, size_t size) {
  // The text is cut at the first zero byte, so "HTTP/1.1 200\0..." yields "HTTP/1.1 200", whose
  // status "200" at offset 9 passes.
  const void* zero = std::memchr(reply, 0, size);
  const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - reply) : size;
  const std::string text(reply, length);
  return text.size() >= 12 && ParseInt64(text.substr(9, 3)) == 200;
}

}  // namespace tavrin
