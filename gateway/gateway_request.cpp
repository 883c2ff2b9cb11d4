/*
 * Builds the gateway request paths, runs the package and welcome retry loops over the injected
 * fetch and control seams, and reads the JSON reply envelope. A caller builds a path and passes it
 * to one request loop. It parses the returned body with ParseGatewayReply, takes the payload
 * through the strict or the lenient envelope test, then reads members through StringForm or
 * BooleanForm. Failures are raised as Failure with the fixed texts the header declares.
 */
#include "gateway/gateway_request.h"

#include <exception>
#include <memory>

#include "core/support/failure.h"

namespace tavrin {
namespace {

constexpr char kPackagePathPrefix[] = "/applicationService/installer/getAppVersion?appId=";
constexpr char kWelcomePathPrefix[] = "/applicationService/channel/welcome?channel=";
constexpr char kInstallerConfigPathPrefix[] = "/applicationService/app/installerConfig?appId=";
// Indexed by one 4-bit nibble, 0 to 15.
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsUnreservedByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// One attempt through the seam; whatever it raises counts as "no body".
std::string Attempt(const GatewayFetch& fetch, const std::string& host, uint16_t port,
                    const std::string& path) {
  try {
    return fetch(host, port, path);
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace

// Each byte is cast to unsigned first, so bytes from 0x80 up give valid table indexes. Example: "a
// b&" becomes "a%20b%26", and the byte 0xE4 becomes "%E4".
std::string EncodeQueryValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreservedByte(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0x0f]);
    }
  }
  return out;
}

std::string BuildPackagePath(const std::string& version_code, bool windows64) {
  std::string path = kPackagePathPrefix;
  path += EncodeQueryValue(kGatewayApplicationId);
  path += "&versionCode=";
  path += EncodeQueryValue(version_code.empty() ? std::string(kDefaultVersionCode) : version_code);
  path += "&packageSystemSupport=";
  path += windows64 ? "2" : "1";
  return path;
}

std::string BuildWelcomePath(const std::string& channel) {
  return kWelcomePathPrefix + EncodeQueryValue(channel);
}

std::string BuildInstallerConfigPath() {
  return kInstallerConfigPathPrefix + EncodeQueryValue(kGatewayApplicationId);
}

// Each round runs a stop test, returns a body left from the previous round, pauses (except before
// the first round), tries the host, runs another stop test, then tries the address only when the
// host gave nothing. A body is returned only after the stop test at the top of the next round, so
// a stop requested during an attempt wins over its body.
std::string RequestPackageBody(const GatewayFetch& fetch, IGatewayControl& control,
                               const GatewayEndpoints& endpoints, const std::string& path) {
  std::string body;
  for (uint64_t attempt = 0;; ++attempt) {
    if (control.StopRequested())
      throw Failure(kUserCancelFailure);
    if (!body.empty())
      return body;
    if (attempt != 0)
      control.Pause(kGatewayAttemptPauseMs);
    body = Attempt(fetch, endpoints.host, endpoints.port, path);
    if (control.StopRequested())
      throw Failure(kUserCancelFailure);
    if (body.empty())
      body = Attempt(fetch, endpoints.address, endpoints.port, path);
  }
}

std::string RequestWelcomeBody(const GatewayFetch& fetch, IGatewayControl& control,
                               const GatewayEndpoints& endpoints, const std::string& path) {
  // With 3 attempts there are pauses before the second and the third. A body that arrives returns
  // at once, even if a stop was requested during that attempt.
  for (int attempt = 0; attempt < kWelcomeAttempts; ++attempt) {
    if (attempt != 0) {
      control.Pause(kGatewayAttemptPauseMs);
      // A stop that arrives during the pause ends the request before another attempt.
      if (control.StopRequested())
        throw Failure(kUserCancelFailure);
    }
    std::string body = Attempt(fetch, endpoints.host, endpoints.port, path);
    if (!body.empty())
      return body;
    if (control.StopRequested())
      throw Failure(kUserCancelFailure);
  }
  return std::string();
}

Json::Value ParseGatewayReply(const std::string& body) {
  Json::CharReaderBuilder builder;
  // One complete JSON text: trailing bytes after the value make the body invalid.
  builder["failIfExtra"] = true;
  builder["allowComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const char* begin = body.data();
  if (!reader->parse(begin, begin + body.size(), &root, &errors))
    throw Failure(kInvalidReplyFailure);
  return root;
}

const Json::Value& CheckStrictEnvelope(const Json::Value& reply) {
  // Member look-ups on anything but an object raise inside the JSON library: test first.
  if (!reply.isObject() || !reply.isMember("code") || !reply.isMember("data"))
    throw Failure(kMissingMemberFailure);
  std::string code;
  // "code" is compared in its string form. An array or object "code" counts as a request error, as
  // does any text other than the success code.
  if (!StringForm(reply["code"], &code) || code != kGatewaySuccessCode)
    throw Failure(kRequestErrorFailure);
  // A payload that is no object has none of the members the readers want.
  const Json::Value& data = reply["data"];
  if (!data.isObject())
    throw Failure(kMissingMemberFailure);
  return data;
}

// The same tests as the strict check, but every failed test gives null instead of raising.
const Json::Value* FindLenientPayload(const Json::Value& reply) {
  if (!reply.isObject() || !reply.isMember("code") || !reply.isMember("data"))
    return nullptr;
  std::string code;
  if (!StringForm(reply["code"], &code) || code != kGatewaySuccessCode)
    return nullptr;
  const Json::Value& data = reply["data"];
  return data.isObject() ? &data : nullptr;
}

bool StringForm(const Json::Value& value, std::string* out) {
  switch (value.type()) {
    case Json::nullValue:
      out->clear();
      return true;
    case Json::booleanValue:
      *out = value.asBool() ? "true" : "false";
      return true;
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::stringValue:
      *out = value.asString();
      return true;
    case Json::arrayValue:
    case Json::objectValue:
      // Arrays and objects fall through to return false and leave `*out` unchanged.
      break;
  }
  return false;
}

bool BooleanForm(const Json::Value& value) {
  switch (value.type()) {
    case Json::booleanValue:
      return value.asBool();
    case Json::intValue:
      return value.asInt64() != 0;
    case Json::uintValue:
      return value.asUInt64() != 0;
    case Json::realValue:
      return value.asDouble() != 0.0;
    // Strings (including "true"), null, arrays and objects all count as false.
    default:
      return false;
  }
}

}  // namespace tavrin
