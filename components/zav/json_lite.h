// The little JSON that Zav.dll and Zav.exe need, without a JSON library (they travel inside the
// program, so every kilobyte counts): writing strings, and a strict reader for spool lines.
// Platform-free.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zav {

// `text` as a JSON string literal, quotes included. The text must be valid UTF-8 (callers keep
// other bytes as base64); control characters, quotes and backslashes are escaped.
std::string JsonQuote(const std::string& text);

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  bool is_integer = false;  // a number without fraction or exponent that fits 64 bits
  int64_t integer = 0;
  std::string text;  // strings: the decoded UTF-8
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in the order read

  // The member named `name` of an object; null when absent or not an object.
  const JsonValue* Find(const std::string& name) const;
};

constexpr int kMaxJsonDepth = 64;

// Reads one JSON value that makes up the whole of `text` (RFC 8259; blanks around it allowed).
// False for anything else: trailing bytes, bad escapes, lone surrogates, bytes that are not
// UTF-8, nesting deeper than kMaxJsonDepth, duplicate object members.
bool ParseJson(const std::string& text, JsonValue* value);

}  // namespace zav
