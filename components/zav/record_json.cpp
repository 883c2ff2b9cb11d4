/*
 * Turns committed records into the one-line JSON objects kept in the spool and posted in batches,
 * and reads back the parts of a line the sender needs. SpoolLine builds nested objects with
 * ObjectWriter, a buffer that joins "name":value pairs, and stores text that is not UTF-8 as
 * base64 so the line stays valid JSON. ReadSpoolLine parses a line with ParseJson, checks its id,
 * dest and record type, and lets ParseDestinationUrl split dest into host, port and path.
 * BatchBody splices stored lines unchanged into one request body.
 */
#include "components/zav/record_json.h"

#include "components/zav/json_lite.h"

namespace zav {
namespace {

constexpr char kLibraryName[] = "Zav/1.0";

// Builds one JSON object member by member: `"name":value`, comma-separated.
class ObjectWriter {
 public:
  // Puts a comma before every member but the first; `json` is appended as is, so it must already
  // be valid JSON. A writer with no members yields {}.
  ObjectWriter& Raw(const char* name, const std::string& json) {
    body_ += (body_.empty() ? "" : ",") + JsonQuote(name) + ":" + json;
    return *this;
  }
  ObjectWriter& Number(const char* name, int64_t value) { return Raw(name, std::to_string(value)); }
  ObjectWriter& Bool(const char* name, bool value) { return Raw(name, value ? "true" : "false"); }
  // The text, or `name`_base64 when it is not UTF-8.
  ObjectWriter& Text(const std::string& name, const std::string& text) {
    if (IsValidUtf8(text))
      return Raw(name.c_str(), JsonQuote(text));
    return Raw((name + "_base64").c_str(), JsonQuote(Base64Encode(text)));
  }
  std::string Done() const { return "{" + body_ + "}"; }

 private:
  std::string body_;
};

}  // namespace

std::string DestinationUrl(const Destination& destination) {
  return "http://" + destination.host + ":" + std::to_string(destination.port) + destination.path;
}

bool ParseDestinationUrl(const std::string& url, Destination* destination) {
  static const char kScheme[] = "http://";
  if (url.compare(0, sizeof(kScheme) - 1, kScheme) != 0)
    return false;
  const size_t host_start = sizeof(kScheme) - 1;
  const size_t path_start = url.find('/', host_start);
  if (path_start == std::string::npos)
    return false;
  // rfind takes the last colon before the path, so an earlier colon stays in the host. A colon
  // found only inside the scheme, or an empty port, fails.
  const size_t colon = url.rfind(':', path_start);
  if (colon == std::string::npos || colon < host_start || colon + 1 >= path_start)
    return false;
  int32_t port = 0;
  for (size_t i = colon + 1; i < path_start; ++i) {
    const char c = url[i];
    // Refusing another digit once port exceeds 6553 keeps it at most 65539, so int32 cannot
    // overflow, and the check below trims that to 65535. Leading zeros pass: "080" reads as 80.
    if (c < '0' || c > '9' || port > 6553)
      return false;
    port = port * 10 + (c - '0');
  }
  // Port 0 fails, and so does an empty host, where the colon directly follows the scheme.
  if (port <= 0 || port > 65535 || colon == host_start)
    return false;
  // Spool lines live in a folder any process of the user can write: a host or path that would
  // break the POST request apart (a blank, CR, LF or another control character) is no address.
  for (size_t i = host_start; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    if (byte <= 0x20 || byte == 0x7f)
      return false;
  }
  destination->host = url.substr(host_start, colon - host_start);
  destination->port = port;
  destination->path = url.substr(path_start);
  return true;
}

// record.type picks the list: 6 writes properties, and any other value writes fields. The event
// and seq members depend only on has_event, not on the type.
std::string SpoolLine(const std::string& id,
                      const Destination& destination,
                      const Envelope& envelope,
                      const Record& record) {
  ObjectWriter body;
  body.Number("type", record.type)
      .Text("session", envelope.session)
      .Number("pid", envelope.pid)
      .Number("time", envelope.time)
      .Text("app_id", envelope.app_id)
      .Text("app_name", envelope.app_name)
      .Text("mid", envelope.mid)
      .Text("lib", kLibraryName);
  if (record.has_event) {
    body.Text("event", record.event);
    body.Number("seq", record.sequence);
  }
  std::string list;
  if (record.type == 6) {
    for (const auto& property : record.properties) {
      ObjectWriter item;
      item.Text("key", property.key);
      switch (property.kind) {
        case Property::Kind::kInt:
          item.Text("kind", "int").Number("value", property.int_value);
          break;
        case Property::Kind::kBool:
          item.Text("kind", "bool").Bool("value", property.bool_value);
          break;
        case Property::Kind::kString:
          item.Text("kind", "string").Text("value", property.text);
          break;
      }
      list += (list.empty() ? "" : ",") + item.Done();
    }
    body.Raw("properties", "[" + list + "]");
  } else {
    for (const auto& field : record.fields) {
      ObjectWriter item;
      item.Number("id", field.id);
      if (field.is_int) {
        item.Text("kind", "int").Number("value", field.int_value);
      } else if (IsValidUtf8(field.data)) {
        item.Text("kind", "data").Text("text", field.data);
      } else {
        // Base64 output is plain ASCII, so Text here always keeps the name "base64" and never
        // appends a suffix.
        item.Text("kind", "data").Text("base64", Base64Encode(field.data));
      }
      list += (list.empty() ? "" : ",") + item.Done();
    }
    body.Raw("fields", "[" + list + "]");
  }
  ObjectWriter line;
  // The record object is spliced in as raw JSON, keeping its member order; dest is written in the
  // form ParseDestinationUrl reads back.
  line.Text("id", id).Text("dest", DestinationUrl(destination)).Raw("record", body.Done());
  return line.Done();
}

// The record must be an object with an integer type, because Find returns null for a non-object.
// *id is written before the destination is parsed, so it may change even when false is returned.
bool ReadSpoolLine(const std::string& line, std::string* id, Destination* destination) {
  JsonValue root;
  if (!ParseJson(line, &root) || root.type != JsonValue::Type::kObject)
    return false;
  const JsonValue* id_value = root.Find("id");
  const JsonValue* dest = root.Find("dest");
  const JsonValue* record = root.Find("record");
  const JsonValue* type = record ? record->Find("type") : nullptr;
  if (!id_value || id_value->type != JsonValue::Type::kString || id_value->text.empty() || !dest ||
      dest->type != JsonValue::Type::kString || !type || type->type != JsonValue::Type::kNumber ||
      !type->is_integer)
    return false;
  *id = id_value->text;
  return ParseDestinationUrl(dest->text, destination);
}

// With no lines, records is the empty array [].
std::string BatchBody(const std::string& sender,
                      int64_t sent_at,
                      const std::vector<std::string>& lines) {
  // The lines are JSON objects already: spliced in rather than read and written again.
  std::string records;
  for (const auto& line : lines)
    records += (records.empty() ? "" : ",") + line;
  ObjectWriter body;
  body.Text("sender", sender).Number("sent_at", sent_at).Raw("records", "[" + records + "]");
  return body.Done();
}

// Walks one sequence at a time. The lead byte gives the number of continuation bytes and the first
// payload bits, each continuation must match 10xxxxxx, and the decoded value must fall within its
// form's range.
bool IsValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    int extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // end - p counts the lead byte too, so a sequence with extra continuations needs more than
    // extra bytes left.
    if (end - p <= extra)
      return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // For example, C0 80 decodes to 0, below the two-byte minimum 0x80; ED A0 80 decodes to
    // 0xD800; F4 90 80 80 decodes to 0x110000. All three fail.
    if (code < kMinimum[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
      return false;
    p += extra + 1;
  }
  return true;
}

// Encodes whole three-byte groups as four characters, then pads a one- or two-byte tail, so "M"
// (0x4D) gives "TQ==". The reserve is the exact output length.
std::string Base64Encode(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                       (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size())
      v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Needs a multiple of four characters from the standard alphabet. bytes is cleared first, so on
// false it may hold the groups decoded before the bad one. For example, "TQ==" gives the single
// byte 0x4D.
bool Base64Decode(const std::string& text, std::string* bytes) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (c >= '0' && c <= '9')
      return c - '0' + 52;
    if (c == '+')
      return 62;
    if (c == '/')
      return 63;
    return -1;
  };
  if (text.size() % 4)
    return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding counts only in the last group: one '=' drops the last byte and two drop the last
    // two. An '=' anywhere else reaches value() and fails.
    const int pad = (last && text[i + 3] == '=') ? (text[i + 2] == '=' ? 2 : 1) : 0;
    uint32_t v = 0;
    for (int j = 0; j < 4; ++j) {
      const int d = j >= 4 - pad ? 0 : value(text[i + j]);
      if (d < 0)
        return false;
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    bytes->push_back(static_cast<char>(v >> 16));
    if (pad < 2)
      bytes->push_back(static_cast<char>((v >> 8) & 0xFF));
    if (pad < 1)
      bytes->push_back(static_cast<char>(v & 0xFF));
  }
  return true;
}

}  // namespace zav
