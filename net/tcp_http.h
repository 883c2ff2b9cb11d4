// CTCPHttp: HTTP/1.1 over CTCPClient, one request per connection, "close" on every request.
// Used by one thread at a time (gateway threads, the address query, the conversion report).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/http_reply.h"
#include "net/http_request.h"
#include "net/tcp_client.h"

namespace tavrin {

class CTCPHttp : public CTCPClient {
 public:
  // Takes the resolver settings from ProcessSettings and resolves `host`, switching to the own
  // DNS query when that fails. Raises Failure("Can't resolve host name") when both fail.
  CTCPHttp(const std::string& host, uint16_t port);
  ~CTCPHttp() override;

  // `host` is the Host header's text (no port; the line is left out when empty). Each request
  // opens a new connection (Open), sends, and reads the reply header byte by byte; the socket
  // stays open until the next request or the destructor. Failures raise with their fixed texts.
  ReplyHeader Head(const std::string& host, const std::string& path);
  ReplyHeader Get(const std::string& host, const std::string& path);
  // Get, then the body only for status "200" (by length when above 0, else chunked); any other
  // status gives the empty text without reading further.
  std::string GetBody(const std::string& host, const std::string& path);
  // Sends the multipart form and reads the body whatever the status. `status`, when given, gets
  // the reply's status text as soon as the reply header has been read, so a caller still knows
  // it when reading the body then fails.
  std::string PostForm(const std::string& host, const std::string& path, FormData& form,
                       std::string* status = nullptr);

  ReplyHeader ReadReplyHeader();
  std::string ReadChunkedBody();
  std::string ReadLine();
};

}  // namespace tavrin
