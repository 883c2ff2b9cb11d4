#include "ui/banner_address.h"

#include <json/json.h>

#include <memory>
#include <vector>

#include "core/support/text_util.h"
#include "net/http_request.h"

namespace tavrin {
namespace {

constexpr char kSuccessCode[] = "server.success";
constexpr int64_t kMaxPort = 65535;
constexpr uint32_t kMillisecondsPerHundredth = 10;
constexpr uint32_t kFastestHundredths = 1;  // delays up to this count as unspecified
constexpr uint32_t kDefaultFrameMilliseconds = 100;

}  // namespace

std::string ParseBannerAddress(const std::string& reply) {
  if (reply.empty())
    return std::string();
  try {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors))
      return std::string();
    if (!root.isObject())
      return std::string();
    const Json::Value& code = root["code"];
    if (!code.isString() || code.asString() != kSuccessCode)
      return std::string();
    const Json::Value& data = root["data"];
    if (!data.isObject())
      return std::string();
    const Json::Value& show = data["ProductsShow"];
    if (!show.isObject())
      return std::string();
    const Json::Value& url = show["gif_url"];
    if (!url.isString())
      return std::string();
    return url.asString();
  } catch (const std::exception&) {
    return std::string();
  }
}

bool SplitPictureAddress(const std::string& address, PictureAddress* out) {
  const std::vector<std::string> pieces = SplitAny(address, "/");
  if (pieces.size() < 3)
    return false;
  const std::vector<std::string> host_port = SplitAny(pieces[1], ":");
  PictureAddress parsed;
  if (host_port.size() == 1) {
    parsed.host = host_port[0];
  } else if (host_port.size() == 2) {
    // A port outside the TCP range (or no number at all) would send the request to a port
    // nobody named once cut to 16 bits: the address is unusable instead.
    const int64_t port = ParseInt64(host_port[1]);
    if (port < 1 || port > kMaxPort)
      return false;
    parsed.host = host_port[0];
    parsed.port = static_cast<uint16_t>(port);
  } else {
    return false;
  }
  for (size_t i = 2; i < pieces.size(); ++i)
    parsed.path += "/" + pieces[i];
  // The host and path go into the picture request's line and Host header as they stand.
  if (!IsRequestTargetSafe(parsed.host, parsed.path))
    return false;
  *out = parsed;
  return true;
}

uint32_t FrameDelayMilliseconds(uint32_t hundredths) {
  // Many pictures carry 0 (or 1) meaning "as fast as the viewer likes"; taken literally the
  // frame loop would spin and flood its window with repaint requests. Viewers show such frames
  // for a tenth of a second, and so does the banner.
  if (hundredths <= kFastestHundredths)
    return kDefaultFrameMilliseconds;
  // Delays come from the picture file; keep the product inside 32 bits.
  constexpr uint32_t kMaxHundredths = 0xFFFFFFFFu / kMillisecondsPerHundredth;
  return (hundredths > kMaxHundredths ? kMaxHundredths : hundredths) * kMillisecondsPerHundredth;
}

}  // namespace tavrin
