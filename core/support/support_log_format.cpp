/*
 * Turns arbitrary bytes into readable, bounded log text and builds one log record from it.
 * SafeLogText walks its input one UTF-8 sequence at a time through Utf8SequenceLength, blanks
 * control bytes, replaces invalid bytes and cuts at a byte limit. FormatSupportLogLine puts a
 * timestamp and thread header in front of the part and the message, both passed through
 * SafeLogText.
 */
#include "core/support/support_log_format.h"

#include <cstdio>

namespace tavrin {
namespace {

// Length of the UTF-8 sequence that starts at `at`, 0 when it is not a valid one.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t min = 0;
  if (lead < 0x80)
    return 1;
  // Lead bytes 0xC0, 0xC1 and 0xF5 upward never start a valid sequence, so they reach the final
  // else and give 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size())
    return 0;
  // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For
  // C3 A9 the code starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80,
  // so 2 is returned.
  uint32_t code = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[at + i]);
    if ((c & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (c & 0x3F);
  }
  // This rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF from an
  // F4 lead, and surrogate halves.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string SafeLogText(const std::string& text, size_t limit) {
  std::string out;
  out.reserve(text.size() < limit ? text.size() : limit);
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = Utf8SequenceLength(text, at);
    std::string piece;
    if (length == 0) {
      piece = "?";
      // Each invalid byte gives its own "?", and the walk goes on at the very next byte.
      at += 1;
    } else {
      piece = text.substr(at, length);
      const unsigned char c = static_cast<unsigned char>(piece[0]);
      // Only single-byte controls are blanked; valid multibyte sequences are copied unchanged.
      if (length == 1 && (c < 0x20 || c == 0x7F))
        piece = " ";
      at += length;
    }
    if (out.size() + piece.size() > limit) {
      // Make room for the mark, on a character boundary.
      while (!out.empty() && out.size() + 3 > limit) {
        // Example: with limit 16, 15 bytes kept and a two-byte piece next, whole characters are
        // removed until at most 13 bytes remain, so the text plus the mark fits in 16.
        size_t cut = out.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
          --cut;
        out.resize(cut);
      }
      return out + "...";
    }
    out += piece;
  }
  return out;
}

std::string FormatSupportLogLine(const SupportLogStamp& stamp, uint32_t thread_id,
                                 const std::string& part, const std::string& message) {
  char head[64];
  std::snprintf(head, sizeof(head), "%04d-%02d-%02d %02d:%02d:%02d.%03d [%u] ", stamp.year,
                stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second,
                stamp.millisecond, static_cast<unsigned>(thread_id));
  std::string name = SafeLogText(part, 16);
  // Parts shorter than 8 bytes are padded so that messages line up; parts of 9 to 16 bytes push
  // the message to the right.
  if (name.size() < 8)
    name.append(8 - name.size(), ' ');
  return std::string(head) + name + " " + SafeLogText(message, kSupportLogMessageLimit) + "\r\n";
}

}  // namespace tavrin
