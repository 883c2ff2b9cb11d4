// The three requests to the maker's gateway (package information, channel welcome, installer
// configuration), their reply envelope and the retry rules of the package and welcome requests.
// Platform-free: the network attempt, the stop test and the pause come in through seams, so the
// rules run natively and under test without sockets.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tavrin {

// The id this installer has at the gateway; the same text the analytics library gets.
inline constexpr char kGatewayApplicationId[] = "52806034";
// Sent as the version code when no installed product (or no version of it) is known.
inline constexpr char kDefaultVersionCode[] = "0.9.0.1";
inline constexpr char kGatewaySuccessCode[] = "server.success";
inline constexpr uint16_t kGatewayPort = 80;
// Applied to every gateway attempt's socket, milliseconds.
inline constexpr int32_t kGatewaySendTimeoutMs = 5000;
inline constexpr int32_t kGatewayReceiveTimeoutMs = 5000;
// Between two attempts of the same request, milliseconds.
inline constexpr uint32_t kGatewayAttemptPauseMs = 300;
// The welcome request gives up after this many attempts on the gateway host.
inline constexpr int kWelcomeAttempts = 3;

// Failure texts of the envelope check.
inline constexpr char kInvalidReplyFailure[] = "parse decrypt data error";
inline constexpr char kMissingMemberFailure[] = "member not exist";
inline constexpr char kRequestErrorFailure[] = "request error";
inline constexpr char kUserCancelFailure[] = "user cancel";

// Where the gateway is: `host` is its name (the first choice of every request), `address` its
// dotted IPv4 address (only the package request falls back to it). Both are used as the Host
// header of the requests sent to them.
struct GatewayEndpoints {
  std::string host;
  std::string address;
  uint16_t port = kGatewayPort;
};

// A query value as it goes on the request line: letters, digits and "-._~" unchanged, every
// other byte as "%" and two upper-case hexadecimal digits. The values the gateway knows (ids,
// dotted versions, channel names) pass unchanged; a blank, "&", "%" or a line break in a file
// name or a foreign version resource can no longer break the request line or add parameters.
std::string EncodeQueryValue(const std::string& value);

// "/applicationService/installer/getAppVersion?appId=52806034&versionCode=<v>&
// packageSystemSupport=<2 on 64-bit Windows, else 1>". An empty `version_code` (UTF-8) sends
// kDefaultVersionCode.
std::string BuildPackagePath(const std::string& version_code, bool windows64);
// "/applicationService/channel/welcome?channel=<channel>".
std::string BuildWelcomePath(const std::string& channel);
// "/applicationService/app/installerConfig?appId=52806034".
std::string BuildInstallerConfigPath();

// One attempt: connect to `host`:`port`, send GET `path` with `host` as the Host header, return
// the body of a "200" reply. An empty text, or a raised exception, means the attempt failed.
using GatewayFetch =
    std::function<std::string(const std::string& host, uint16_t port, const std::string& path)>;

// What a request loop asks of the thread it runs on.
class IGatewayControl {
 public:
  // Whether the thread has been asked to stop. Callable from the request's thread.
  virtual bool StopRequested() = 0;
  // Waits `milliseconds`, returning early when a stop is requested.
  virtual void Pause(uint32_t milliseconds) = 0;

 protected:
  ~IGatewayControl() = default;
};

// The package request: attempts on the host, then on the address, every kGatewayAttemptPauseMs
// until a body arrives. Never gives up by itself; raises Failure("user cancel") once a stop is
// requested. Returns the non-empty body.
std::string RequestPackageBody(const GatewayFetch& fetch, IGatewayControl& control,
                               const GatewayEndpoints& endpoints, const std::string& path);

// The welcome request: at most kWelcomeAttempts attempts on the host, kGatewayAttemptPauseMs
// apart. Returns the body, empty after the last failed attempt; raises Failure("user cancel")
// when a stop is requested after a failed attempt.
std::string RequestWelcomeBody(const GatewayFetch& fetch, IGatewayControl& control,
                               const GatewayEndpoints& endpoints, const std::string& path);

// Parses a reply body. Raises Failure("parse decrypt data error") when it is not one complete
// JSON text (an empty body included).
Json::Value ParseGatewayReply(const std::string& body);

// The strict envelope of the package request: the payload of an object whose "code" is exactly
// "server.success". Raises Failure("member not exist") when "code" or "data" is missing (or the
// reply is no object), then Failure("request error") for any other "code", then
// Failure("member not exist") when "data" is not an object.
const Json::Value& CheckStrictEnvelope(const Json::Value& reply);

// The lenient envelope of the welcome request: the payload when "code" is exactly
// "server.success" and "data" is an object, else null (never raises).
const Json::Value* FindLenientPayload(const Json::Value& reply);

// The string form of a member: a text as it is, a number as its decimal text, a boolean as
// "true"/"false", null as empty. False for arrays and objects, which have none; callers skip
// such members as if absent.
bool StringForm(const Json::Value& value, std::string* out);

// The boolean form: a boolean as it is, a number as "not zero"; false for everything else.
bool BooleanForm(const Json::Value& value);

}  // namespace tavrin
