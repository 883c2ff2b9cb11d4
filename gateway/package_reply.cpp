#include "gateway/package_reply.h"

#include <utility>

#include "core/support/text_util.h"
#include "gateway/gateway_request.h"

namespace tavrin {
namespace {

constexpr PackageSizes kSizes64{73064448, 162037760};
constexpr PackageSizes kSizes32{57401344, 132968448};

// The member's string form; false when the member is absent or has none.
bool ReadMember(const Json::Value& payload, const char* name, std::string* out) {
  return payload.isMember(name) && StringForm(payload[name], out);
}

// A size from its string form. Zero means "not given"; a negative count of bytes is as useless,
// and would let a free-space test pass whatever the drive holds, so it falls back as well.
int64_t ReadSize(const std::string& text, int64_t initial) {
  const int64_t value = ParseInt64(text);
  return value > 0 ? value : initial;
}

}  // namespace

PackageSizes InitialPackageSizes(bool windows64) {
  return windows64 ? kSizes64 : kSizes32;
}

PackageReply ParsePackageReply(const std::string& body, const PackageSizes& initial) {
  const Json::Value reply = ParseGatewayReply(body);
  const Json::Value& payload = CheckStrictEnvelope(reply);
  PackageReply parsed;
  std::string text;
  if (ReadMember(payload, "downloadUrl", &text)) {
    DownloadAddress address;
    address.url = text;
    parsed.addresses.push_back(std::move(address));
  }
  if (ReadMember(payload, "softwareCode", &text))
    parsed.software_code = text;
  if (ReadMember(payload, "versionCode", &text))
    parsed.version_code = text;
  if (ReadMember(payload, "size", &text))
    parsed.package_size = ReadSize(text, initial.package_size);
  // The free-space check compares against this size: a reply that leaves it out (or gives it in
  // no readable form) must not make it 0, which any drive would pass.
  parsed.installation_size = initial.installation_size;
  if (ReadMember(payload, "installationSize", &text))
    parsed.installation_size = ReadSize(text, initial.installation_size);
  if (ReadMember(payload, "md5", &text))
    parsed.md5 = text;
  return parsed;
}

void SortAddressesByWeight(std::vector<DownloadAddress>* addresses) {
  // Exchange sort over adjacent pairs: stable, and the lists hold a handful of entries.
  const size_t count = addresses->size();
  for (size_t pass = 1; pass < count; ++pass) {
    for (size_t i = 0; i + 1 < count; ++i) {
      if ((*addresses)[i].weight < (*addresses)[i + 1].weight)
        std::swap((*addresses)[i], (*addresses)[i + 1]);
    }
  }
}

}  // namespace tavrin
