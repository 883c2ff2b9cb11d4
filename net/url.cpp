#include "net/url.h"

#include <vector>

#include "core/support/failure.h"
#include "core/support/text_util.h"
#include "net/http_request.h"

namespace tavrin {

UrlParts SplitUrl(const std::string& url) {
  const std::vector<std::string> pieces = SplitAny(url, "/");
  if (pieces.size() < 3)
    throw Failure("invalid url");
  const std::vector<std::string> host_port = SplitAny(pieces[1], ":");
  UrlParts parts;
  if (host_port.size() == 1) {
    parts.host = host_port[0];
  } else if (host_port.size() == 2) {
    parts.host = host_port[0];
    parts.port = static_cast<uint16_t>(ParseInt64(host_port[1]));
  } else {
    throw Failure("invalid host");
  }
  for (size_t i = 2; i < pieces.size(); ++i)
    parts.path += "/" + pieces[i];
  // The host and path go into a request line and a Host header as they stand.
  if (!IsRequestTargetSafe(parts.host, parts.path))
    throw Failure("invalid url");
  return parts;
}

}  // namespace tavrin
