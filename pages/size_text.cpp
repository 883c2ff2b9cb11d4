#include "pages/size_text.h"

#include <cstdio>

namespace tavrin {
namespace {

constexpr double kKiB = 1024.0;
constexpr size_t kSizeTextCapacity = 32;  // 31 characters and the terminator

}  // namespace

std::string SizeText(double bytes) {
  static const char* const kUnits[] = {"%.1f B", "%.1f KB", "%.1f MB", "%.1f GB", "%.1f TB"};
  constexpr size_t kLastUnit = sizeof(kUnits) / sizeof(kUnits[0]) - 1;
  double value = bytes;
  size_t unit = 0;
  // Each unit holds values up to and including 1024 of it.
  while (unit < kLastUnit && value > kKiB) {
    value /= kKiB;
    ++unit;
  }
  char text[kSizeTextCapacity] = {};
  std::snprintf(text, sizeof(text), kUnits[unit], value);
  return text;
}

}  // namespace tavrin
