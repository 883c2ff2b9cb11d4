/*
 * Sends one HTTP request per call over a freshly opened connection. The target is checked first,
 * then the request text is built, Open connects (rotating proxy or direct after a failure),
 * SendAll writes the request and the reply header is read from the same socket. The constructor
 * resolves the host once, and every later request reuses that address. The Read members hand this
 * client as the byte source to the free reader functions.
 */
#include "net/tcp_http.h"

#include "core/support/failure.h"

namespace tavrin {
namespace {

// Every request's host and path may come from the network; one that could break the request
// apart is refused before anything is sent.
void RequireSafeTarget(const std::string& host, const std::string& path) {
  if (!IsRequestTargetSafe(host, path))
    throw Failure("invalid url");
}

}  // namespace

CTCPHttp::CTCPHttp(const std::string& host, uint16_t port) {
  // LoadResolverSettings must come first: the resolver mode it copies decides how
  // ResolveWithSwitch makes its first try.
  LoadResolverSettings();
  ResolveWithSwitch(host, port);
}

CTCPHttp::~CTCPHttp() = default;

ReplyHeader CTCPHttp::Head(const std::string& host, const std::string& path) {
  // The check runs before Open, so a refused target never opens a connection or sends a byte.
  RequireSafeTarget(host, path);
  const std::string request = BuildHeadRequest(host, path);
  Open();
  SendAll(request);
  return ReadReplyHeader();
}

ReplyHeader CTCPHttp::Get(const std::string& host, const std::string& path) {
  RequireSafeTarget(host, path);
  const std::string request = BuildGetRequest(host, path);
  Open();
  SendAll(request);
  return ReadReplyHeader();
}

std::string CTCPHttp::GetBody(const std::string& host, const std::string& path) {
  const ReplyHeader reply = Get(host, path);
  // The body of any other status stays unread on the socket until the next Open or the destructor.
  if (reply.status != "200")
    return std::string();
  return ReadReplyBody(*this, reply.content_length);
}

std::string CTCPHttp::PostForm(const std::string& host, const std::string& path, FormData& form,
                               std::string* status) {
  if (status)
    status->clear();
  RequireSafeTarget(host, path);
  // The header announces form.BodyLength(), so the parts sent below must add up to exactly that
  // count.
  const std::string header = BuildPostFormHeader(host, path, form.BodyLength());
  Open();
  SendAll(header);
  // Rewind lets a form that was already walked be sent again from its first part.
  form.Rewind();
  std::string part;
  bool any = false;
  while (form.NextPart(&part)) {
    SendAll(part);
    any = true;
  }
  if (!any)  // an empty form is only its closing line, as its announced length says
    SendAll(std::string(kFormDelimiter) + "--\r\n");
  const ReplyHeader reply = ReadReplyHeader();
  if (status)
    *status = reply.status;
  return ReadReplyBody(*this, reply.content_length);
}

ReplyHeader CTCPHttp::ReadReplyHeader() {
  // Qualifying with tavrin:: picks the free function; unqualified, the call would name this member
  // and recurse.
  return tavrin::ReadReplyHeader(*this);
}

std::string CTCPHttp::ReadChunkedBody() {
  return tavrin::ReadChunkedBody(*this);
}

std::string CTCPHttp::ReadLine() {
  return tavrin::ReadLine(*this);
}

}  // namespace tavrin
