/*
 * Parses a welcome reply body with the lenient envelope and copies each readable member into a
 * WelcomeReply, leaving defaults for the rest.
 */
#include "gateway/welcome_reply.h"

#include "gateway/gateway_request.h"

namespace tavrin {
namespace {

void ReadMember(const Json::Value& payload, const char* name, std::string* field) {
  std::string text;
  // The field changes only when the member exists and has a string form; otherwise it keeps its
  // empty default.
  if (payload.isMember(name) && StringForm(payload[name], &text))
    *field = text;
}

}  // namespace

WelcomeReply ParseWelcomeReply(const std::string& body) {
  const Json::Value reply = ParseGatewayReply(body);
  WelcomeReply parsed;
  const Json::Value* payload = FindLenientPayload(reply);
  // A missing or unsuccessful payload yields the empty record instead of an exception.
  if (!payload)
    return parsed;
  ReadMember(*payload, "appId", &parsed.app_id);
  ReadMember(*payload, "appName", &parsed.app_name);
  ReadMember(*payload, "welcomeUrl", &parsed.welcome_url);
  ReadMember(*payload, "advertisingAccountName", &parsed.advertising_account_name);
  // Absent, the flag stays false.
  if (payload->isMember("fennickOcpc"))
    parsed.fennick_ocpc = BooleanForm((*payload)["fennickOcpc"]);
  return parsed;
}

}  // namespace tavrin
