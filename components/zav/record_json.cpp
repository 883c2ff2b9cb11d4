#include "components/zav/record_json.h"

#include <json/json.h>

#include <memory>

namespace zav {
namespace {

constexpr char kLibraryName[] = "Zav/1.0";

std::string OneLine(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// Sets `member` to the text, or `member`_base64 when it is not UTF-8.
void SetText(Json::Value* object, const std::string& member, const std::string& text) {
  if (IsValidUtf8(text))
    (*object)[member] = text;
  else
    (*object)[member + "_base64"] = Base64Encode(text);
}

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
  const size_t colon = url.rfind(':', path_start);
  if (colon == std::string::npos || colon < host_start || colon + 1 >= path_start)
    return false;
  int32_t port = 0;
  for (size_t i = colon + 1; i < path_start; ++i) {
    const char c = url[i];
    if (c < '0' || c > '9' || port > 6553)
      return false;
    port = port * 10 + (c - '0');
  }
  if (port <= 0 || port > 65535 || colon == host_start)
    return false;
  destination->host = url.substr(host_start, colon - host_start);
  destination->port = port;
  destination->path = url.substr(path_start);
  return true;
}

std::string SpoolLine(const std::string& id,
                      const Destination& destination,
                      const Envelope& envelope,
                      const Record& record) {
  Json::Value body(Json::objectValue);
  body["type"] = record.type;
  body["session"] = envelope.session;
  body["pid"] = Json::UInt(envelope.pid);
  body["time"] = Json::Int64(envelope.time);
  SetText(&body, "app_id", envelope.app_id);
  SetText(&body, "app_name", envelope.app_name);
  body["mid"] = envelope.mid;
  body["lib"] = kLibraryName;
  if (record.has_event) {
    SetText(&body, "event", record.event);
    body["seq"] = record.sequence;
  }
  if (record.type == 6) {
    Json::Value& properties = body["properties"] = Json::Value(Json::arrayValue);
    for (const auto& property : record.properties) {
      Json::Value item(Json::objectValue);
      SetText(&item, "key", property.key);
      switch (property.kind) {
        case Property::Kind::kInt:
          item["kind"] = "int";
          item["value"] = property.int_value;
          break;
        case Property::Kind::kBool:
          item["kind"] = "bool";
          item["value"] = property.bool_value;
          break;
        case Property::Kind::kString:
          item["kind"] = "string";
          SetText(&item, "value", property.text);
          break;
      }
      properties.append(item);
    }
  } else {
    Json::Value& fields = body["fields"] = Json::Value(Json::arrayValue);
    for (const auto& field : record.fields) {
      Json::Value item(Json::objectValue);
      item["id"] = field.id;
      if (field.is_int) {
        item["kind"] = "int";
        item["value"] = field.int_value;
      } else {
        item["kind"] = "data";
        if (IsValidUtf8(field.data))
          item["text"] = field.data;
        else
          item["base64"] = Base64Encode(field.data);
      }
      fields.append(item);
    }
  }
  Json::Value line(Json::objectValue);
  line["id"] = id;
  SetText(&line, "dest", DestinationUrl(destination));
  line["record"] = body;
  return OneLine(line);
}

bool ReadSpoolLine(const std::string& line, std::string* id, Destination* destination) {
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string error;
  if (!reader->parse(line.data(), line.data() + line.size(), &root, &error) || !root.isObject())
    return false;
  if (!root["id"].isString() || root["id"].asString().empty() || !root["dest"].isString() ||
      !root["record"].isObject() || !root["record"]["type"].isInt())
    return false;
  *id = root["id"].asString();
  return ParseDestinationUrl(root["dest"].asString(), destination);
}

std::string BatchBody(const std::string& sender,
                      int64_t sent_at,
                      const std::vector<std::string>& lines) {
  Json::Value head(Json::objectValue);
  SetText(&head, "sender", sender);
  head["sent_at"] = Json::Int64(sent_at);
  // The lines are JSON objects already: splice them in rather than parse and print them again.
  std::string body = OneLine(head);
  body.pop_back();  // the closing brace
  body += ",\"records\":[";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i)
      body += ",";
    body += lines[i];
  }
  body += "]}";
  return body;
}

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
    if (end - p <= extra)
      return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
      return false;
    p += extra + 1;
  }
  return true;
}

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
