// Zav records as JSON: what a committed record looks like in the spool file and on the wire.
// Platform-free.
//
// Spool line (one per committed record, UTF-8, no line break inside):
//   {"id": "<session>-<n>", "dest": "http://<host>:<port><path>", "record": {
//      "type": 1|2|4|6, "session": "...", "pid": n, "time": unix seconds, "app_id": "...",
//      "app_name": "...", "mid": "...", "lib": "Zav/1.0",
//      type 6:     "event": name, "seq": n,
//                  "properties": [{"key": k, "kind": "int"|"bool"|"string", "value": v}, ...]
//      types 1-4:  "fields": [{"id": n, "kind": "int", "value": v} |
//                             {"id": n, "kind": "data", "text": "..." | "base64": "..."}, ...]
//   }}
// Texts that are not valid UTF-8 are kept losslessly as base64 under "<member>_base64" (keys,
// names, string values) or "base64" (data fields).
//
// Batch posted to the collector: {"sender": "Zav.dll" | "Zav.exe", "sent_at": unix seconds,
// "records": [<spool line>, ...]}. A 2xx reply means every record of the batch is stored (the
// collector drops repeated ids, so a batch sent again after a lost reply does no harm).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zav {

struct Property {
  enum class Kind { kInt, kBool, kString };
  std::string key;
  Kind kind = Kind::kString;
  int32_t int_value = 0;
  bool bool_value = false;
  std::string text;
};

struct Field {
  int32_t id = 0;
  bool is_int = false;
  int32_t int_value = 0;
  std::string data;  // bytes
};

struct Record {
  int32_t type = 0;
  bool has_event = false;
  std::string event;
  int32_t sequence = 0;
  std::vector<Property> properties;
  std::vector<Field> fields;
};

struct Envelope {
  std::string session;
  uint32_t pid = 0;
  int64_t time = 0;
  std::string app_id;
  std::string app_name;
  std::string mid;
};

struct Destination {
  std::string host;
  int32_t port = 80;
  std::string path;  // begins with "/"
};

// "http://host:port/path".
std::string DestinationUrl(const Destination& destination);
// Reads DestinationUrl's form back; false when the text is not of that form, or when its host or
// path holds a blank, CR, LF or another control character (a spool line from elsewhere).
bool ParseDestinationUrl(const std::string& url, Destination* destination);

std::string SpoolLine(const std::string& id,
                      const Destination& destination,
                      const Envelope& envelope,
                      const Record& record);

// The id and destination of a spool line; false for a line that is not a whole record (a torn
// write, a foreign line), which the spool sets aside instead of sending.
bool ReadSpoolLine(const std::string& line, std::string* id, Destination* destination);

std::string BatchBody(const std::string& sender,
                      int64_t sent_at,
                      const std::vector<std::string>& lines);

bool IsValidUtf8(const std::string& text);
std::string Base64Encode(const std::string& bytes);
bool Base64Decode(const std::string& text, std::string* bytes);

}  // namespace zav
