// What the gateway says about a distribution channel: its welcome page, advertising account and
// conversion-report setting. Platform-free.
#pragma once

#include <string>

namespace tavrin {

struct WelcomeReply {
  std::string app_id;  // stored and offered; nothing reads it
  std::string app_name;
  bool fennick_ocpc = false;  // conversion reporting on for this channel
  std::string welcome_url;
  std::string advertising_account_name;
};

// Parses a channel welcome reply body. Raises Failure("parse decrypt data error") when the body
// is not JSON (an empty body included). A reply without "code", with another "code" than
// "server.success" or without a "data" object gives the empty record; members that are absent
// (or arrays and objects) are skipped.
WelcomeReply ParseWelcomeReply(const std::string& body);

}  // namespace tavrin
