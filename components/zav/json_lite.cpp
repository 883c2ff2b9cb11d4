/*
 * Parses one JSON text into a JsonValue tree and writes JSON string literals. ParseJson clears the
 * target and hands the text to a Reader. The Reader's ReadDocument reads one value and then
 * requires that only blanks remain. ReadValue dispatches on the first byte to the object, array,
 * string, literal and number readers, and the container readers call back into ReadValue one level
 * deeper. All readers share the cursor p_ and end_, and each leaves p_ just past what it consumed.
 * Any false return abandons the whole parse.
 */
#include "components/zav/json_lite.h"

#include "components/zav/record_json.h"

namespace zav {
namespace {

// Reads the caller's buffer in place through p_ and end_, so the string must outlive the Reader,
// and every dereference is preceded by a check against end_.
class Reader {
 public:
  explicit Reader(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}

  // True only when one value parsed and nothing but blanks follows, so "1 2" and "{}x" fail; on
  // false the tree may be half filled.
  bool ReadDocument(JsonValue* value) {
    SkipBlanks();
    if (!ReadValue(value, 0))
      return false;
    SkipBlanks();
    return p_ == end_;
  }

 private:
  void SkipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
      ++p_;
  }

  // The first letter was already matched by ReadValue's switch; "truex" passes here and leaves x
  // for the caller to reject.
  bool Literal(const char* word) {
    for (const char* w = word; *w; ++w, ++p_) {
      if (p_ >= end_ || *p_ != *w)
        return false;
    }
    return true;
  }

  // Depth is 0 for the top value and one more for each array item or object member, so recursion
  // stops past kMaxJsonDepth levels. A byte not handled here goes to ReadNumber, which rejects
  // anything that is not a number.
  bool ReadValue(JsonValue* value, int depth) {
    if (p_ >= end_ || depth > kMaxJsonDepth)
      return false;
    switch (*p_) {
      case '{':
        return ReadObject(value, depth);
      case '[':
        return ReadArray(value, depth);
      case '"':
        value->type = JsonValue::Type::kString;
        return ReadString(&value->text);
      case 't':
        value->type = JsonValue::Type::kBool;
        value->boolean = true;
        return Literal("true");
      case 'f':
        value->type = JsonValue::Type::kBool;
        value->boolean = false;
        return Literal("false");
      case 'n':
        value->type = JsonValue::Type::kNull;
        return Literal("null");
      default:
        return ReadNumber(value);
    }
  }

  // Called with p_ on '{'. A comma must be followed by another quoted name, so {"a":1,} fails at
  // the name check.
  bool ReadObject(JsonValue* value, int depth) {
    value->type = JsonValue::Type::kObject;
    ++p_;  // '{'
    SkipBlanks();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      SkipBlanks();
      std::string name;
      // Find works on the half-read object because type is already kObject, so a repeated name
      // fails the whole document.
      if (p_ >= end_ || *p_ != '"' || !ReadString(&name) || value->Find(name))
        return false;
      SkipBlanks();
      if (p_ >= end_ || *p_ != ':')
        return false;
      ++p_;
      SkipBlanks();
      JsonValue member;
      if (!ReadValue(&member, depth + 1))
        return false;
      value->members.emplace_back(std::move(name), std::move(member));
      SkipBlanks();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  // Items are kept in order; [] is accepted, while [1,] fails in ReadValue and [1 2] at the
  // separator check.
  bool ReadArray(JsonValue* value, int depth) {
    value->type = JsonValue::Type::kArray;
    ++p_;  // '['
    SkipBlanks();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      SkipBlanks();
      JsonValue item;
      if (!ReadValue(&item, depth + 1))
        return false;
      value->items.push_back(std::move(item));
      SkipBlanks();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  // Four hex digits of either case, high digit first: "00e9" gives 0xE9. The length check up front
  // keeps the loop within end_.
  bool ReadHex4(uint32_t* code) {
    if (end_ - p_ < 4)
      return false;
    *code = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      const char c = *p_;
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return false;
      *code = (*code << 4) | static_cast<uint32_t>(digit);
    }
    return true;
  }

  // Picks 1 to 4 bytes by range, so 0xE9 becomes 0xC3 0xA9. Callers pass only values from ReadHex4
  // or a joined pair, never a lone surrogate nor anything past U+10FFFF.
  static void AppendUtf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // Called with p_ on the opening quote; leaves p_ past the closing one.
  bool ReadString(std::string* out) {
    ++p_;             // '"'
    std::string raw;  // unescaped bytes, checked for UTF-8 at the end
    bool closed = false;
    while (p_ < end_) {
      const unsigned char c = static_cast<unsigned char>(*p_++);
      if (c == '"') {
        closed = true;
        break;
      }
      if (c < 0x20)
        return false;
      if (c != '\\') {
        raw.push_back(static_cast<char>(c));
        continue;
      }
      if (p_ >= end_)
        return false;
      const char e = *p_++;
      switch (e) {
        case '"':
          raw.push_back('"');
          break;
        case '\\':
          raw.push_back('\\');
          break;
        case '/':
          raw.push_back('/');
          break;
        case 'b':
          raw.push_back('\b');
          break;
        case 'f':
          raw.push_back('\f');
          break;
        case 'n':
          raw.push_back('\n');
          break;
        case 'r':
          raw.push_back('\r');
          break;
        case 't':
          raw.push_back('\t');
          break;
        case 'u': {
          uint32_t code = 0;
          if (!ReadHex4(&code))
            return false;
          if (code >= 0xDC00 && code <= 0xDFFF)
            return false;  // a low surrogate without its high one
          if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
              return false;
            p_ += 2;
            if (!ReadHex4(&low) || low < 0xDC00 || low > 0xDFFF)
              return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(&raw, code);
          break;
        }
        default:
          return false;
      }
    }
    // Bytes of 0x80 and above were copied unchecked, so the whole result is validated here. Input
    // that ends before the closing quote leaves closed false, and *out is written only on success.
    if (!closed || !IsValidUtf8(raw))
      return false;
    *out = std::move(raw);
    return true;
  }

  // Follows the JSON number grammar. "01" stops after the 0 and leaves 1 for the caller to reject,
  // while "1." and "1e" fail here. A number with a fraction or exponent, or one outside int64, is
  // still a kNumber, with is_integer false and no stored value.
  bool ReadNumber(JsonValue* value) {
    const char* start = p_;
    if (p_ < end_ && *p_ == '-')
      ++p_;
    if (p_ >= end_ || *p_ < '0' || *p_ > '9')
      return false;
    if (*p_ == '0')
      ++p_;
    else
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
        ++p_;
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ >= end_ || *p_ < '0' || *p_ > '9')
        return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
        ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
        ++p_;
      if (p_ >= end_ || *p_ < '0' || *p_ > '9')
        return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
        ++p_;
    }
    value->type = JsonValue::Type::kNumber;
    value->is_integer = false;
    if (integer) {
      // Accumulated negatively so that the most negative value fits.
      const bool negative = *start == '-';
      int64_t result = 0;
      bool fits = true;
      for (const char* d = start + (negative ? 1 : 0); d < p_; ++d) {
        const int digit = *d - '0';
        // result * 10 - digit stays at or above INT64_MIN exactly when result is at least
        // (INT64_MIN + digit) / 10, because the division rounds toward zero. For example, with
        // result -922337203685477580 and digit 9 the bound is -922337203685477579, so the number
        // does not fit.
        if (result < (INT64_MIN + digit) / 10) {
          fits = false;
          break;
        }
        result = result * 10 - digit;
      }
      // A positive total of INT64_MIN would be one past INT64_MAX, so it stays non-integer; "-0"
      // yields 0.
      if (fits && (negative || result != INT64_MIN)) {
        value->is_integer = true;
        value->integer = negative ? result : -result;
      }
    }
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

// Linear search in reading order; ReadObject refuses repeated names, so at most one member of a
// parsed object matches.
const JsonValue* JsonValue::Find(const std::string& name) const {
  if (type != Type::kObject)
    return nullptr;
  for (const auto& member : members) {
    if (member.first == name)
      return &member.second;
  }
  return nullptr;
}

std::string JsonQuote(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";  // c < 0x80
          out.push_back("0123456789abcdef"[c >> 4]);
          out.push_back("0123456789abcdef"[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

// Reset first, so that nothing from an earlier use survives, even when the parse fails part way.
bool ParseJson(const std::string& text, JsonValue* value) {
  *value = JsonValue();
  return Reader(text).ReadDocument(value);
}

}  // namespace zav
