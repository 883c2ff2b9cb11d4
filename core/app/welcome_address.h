// The welcome address opened at the end of a successful installation. Platform-free.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// Whether an address from the network may be handed to a browser or the shell: "http://" or
// "https://" (any case) followed by a host, and no blank, quote, angle bracket or control
// character anywhere. Anything else counts as no address.
bool IsOpenableWebAddress(const std::string& address);

struct WelcomeInputs {
  std::string gateway_address;  // from the welcome information; empty when none
  std::string default_address;  // the product's own welcome page
  std::string channel;
  std::string mid;
  std::string cam;
  std::string app_version;
  int64_t time_stamp = 0;       // Unix seconds
  std::string ad_account;       // advertising account name from the welcome information
};

struct WelcomeAddress {
  bool from_gateway = false;  // "is_sem"
  std::string address;        // the complete address (UTF-8)
  std::string session_id;     // MD5 of the address before "&session_id="
};

// The gateway's address (when openable) or the default one, then the separator, "_channel=",
// "&_mid=", "&cam=", "&app_version=", "&time_stamp=", "&session_id=", and for gateway addresses
// "&ad_account=" and "&def_welcom_url=" (URL-encoded default address).
WelcomeAddress BuildWelcomeAddress(const WelcomeInputs& inputs);

}  // namespace tavrin
