// The animated banner's network inputs: the picture address in the installer configuration
// reply, the host, port and path it names, and the pause between frames. Platform-free.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// The picture address of an installer configuration reply, taken as it stands (no decryption):
// the string member "gif_url" of the object "ProductsShow" inside the object "data", when the
// string member "code" is exactly "server.success". Empty for anything else, including text
// that is not JSON. Never raises.
std::string ParseBannerAddress(const std::string& reply);

struct PictureAddress {
  std::string host;
  uint16_t port = 80;
  std::string path;  // starts with "/"
};

// Splits "scheme://host[:port]/path..." at "/" with empty pieces dropped: the first piece (the
// scheme) is ignored; the second is the host or host:port (read as a decimal number, which must
// be 1..65535); the path is "/" and the remaining pieces joined by "/" (a trailing "/" is lost).
// False, with `out` untouched, for fewer than three pieces (a bare host has no path), a host piece
// with more than one ":", a port outside 1..65535, or a host or path with a blank, CR, LF or
// another control character (IsRequestTargetSafe: it would break the request apart).
bool SplitPictureAddress(const std::string& address, PictureAddress* out);

// Milliseconds to show a frame whose delay is `hundredths` hundredths of a second. Delays of 0
// and 1 (pictures that leave the pace to the viewer) give 100 ms, never a busy loop.
uint32_t FrameDelayMilliseconds(uint32_t hundredths);

}  // namespace tavrin
