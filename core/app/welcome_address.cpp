/*
 * Builds the welcome page address and decides whether an address supplied by the gateway may be
 * used. IsOpenableWebAddress gates the gateway's address, EscapeUnsafe percent-encodes only the
 * characters that would break the address, and the session id is the MD5 of the address as built
 * up to that point.
 */
#include "core/app/welcome_address.h"

#include "core/install/install_rules.h"
#include "core/support/text_util.h"
#include "telemetry/md5.h"

namespace tavrin {
namespace {

bool StartsWithIgnoreCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size())
    return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i])
      return false;
  }
  return true;
}

// Values go into the address unencoded, as the welcome pages expect; only the characters that
// would end the address or break the command line that carries it are percent-encoded.
std::string EscapeUnsafe(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // Characters such as '&', '=' and '?' pass through unchanged. '#' is encoded because it would
    // start a fragment, and "a b" becomes "a%20b".
    if (c < 0x20 || c == 0x7F || c == ' ' || c == '"' || c == '<' || c == '>' || c == '#') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

bool IsOpenableWebAddress(const std::string& address) {
  size_t host_start = 0;
  if (StartsWithIgnoreCase(address, "http://"))
    host_start = 7;
  else if (StartsWithIgnoreCase(address, "https://"))
    host_start = 8;
  else
    return false;
  if (host_start >= address.size() || address[host_start] == '/')
    return false;
  for (const char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == ' ' || c == '"' || c == '<' || c == '>')
      return false;
  }
  return true;
}

WelcomeAddress BuildWelcomeAddress(const WelcomeInputs& in) {
  WelcomeAddress out;
  out.from_gateway = !in.gateway_address.empty() && IsOpenableWebAddress(in.gateway_address);
  std::string address = out.from_gateway ? in.gateway_address : in.default_address;
  address += WelcomeSeparator(address);
  address += "_channel=" + EscapeUnsafe(in.channel);
  address += "&_mid=" + EscapeUnsafe(in.mid);
  address += "&cam=" + EscapeUnsafe(in.cam);
  address += "&app_version=" + EscapeUnsafe(in.app_version);
  address += "&time_stamp=" + FormatInt64(in.time_stamp);
  // The hash covers everything up to time_stamp; the parameters appended after this point are not
  // part of it.
  out.session_id = Md5Hex(address);
  address += "&session_id=" + out.session_id;
  if (out.from_gateway) {
    address += "&ad_account=" + EscapeUnsafe(in.ad_account);
    // The default address is URL-encoded as a whole value here, unlike the lightly escaped values
    // above.
    address += "&def_welcom_url=" + UrlEncode(in.default_address);
  }
  out.address = address;
  return out;
}

}  // namespace tavrin
