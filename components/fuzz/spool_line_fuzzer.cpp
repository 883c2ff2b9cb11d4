// Spool lines and JSON from disk: never a crash; what the reader accepts holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/zav/json_lite.h"
#include "components/zav/record_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  zav::JsonValue value;
  if (zav::ParseJson(line, &value) && value.type == zav::JsonValue::Type::kString) {
    // A string read back from its own quoting is the same string.
    zav::JsonValue again;
    if (!zav::ParseJson(zav::JsonQuote(value.text), &again) || again.text != value.text)
      std::abort();
  }
  std::string id;
  zav::Destination destination;
  if (zav::ReadSpoolLine(line, &id, &destination)) {
    if (id.empty() || destination.host.empty() || destination.port <= 0 || destination.port > 65535 ||
        destination.path.empty() || destination.path[0] != '/')
      std::abort();
    zav::Destination back;
    if (!zav::ParseDestinationUrl(zav::DestinationUrl(destination), &back) || back.host != destination.host)
      std::abort();
  }
  return 0;
}
