// The platform-free half of the support log: how one line looks and when a file is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin {

// Each log file holds at most this many bytes (1 MiB).
constexpr size_t kSupportLogLimit = 1024 * 1024;
// A message is cut to this many bytes (the rest replaced by "...").
constexpr size_t kSupportLogMessageLimit = 2000;

struct SupportLogStamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// "2026-12-13 04:02:23.123 [1234] download  message\r\n": local time, the thread's id, the part
// (padded to 8 characters) and the message. The message is made safe to read: every control
// character (a line break too) becomes a blank, bytes that are not valid UTF-8 become "?", and it
// is cut at kSupportLogMessageLimit bytes on a character boundary. The part gets the same
// treatment and is cut to 16 bytes.
std::string FormatSupportLogLine(const SupportLogStamp& stamp, uint32_t thread_id,
                                 const std::string& part, const std::string& message);

// `text` with control characters as blanks and invalid UTF-8 as "?", at most `limit` bytes (a
// cut text ends in "...").
std::string SafeLogText(const std::string& text, size_t limit);

// Whether a file holding `size` bytes must be closed and a fresh one started before a line of
// `line` bytes is added (it would go beyond kSupportLogLimit). A line never fits an empty file
// only when it is longer than the limit itself, which the message limit rules out.
inline bool SupportLogNeedsRotation(size_t size, size_t line) {
  return size + line > kSupportLogLimit;
}

}  // namespace tavrin
