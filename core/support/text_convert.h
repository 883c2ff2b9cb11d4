// Conversions between wide (UTF-16) text and narrow text. Each returns an empty string when the
// input cannot be converted.
#pragma once

#include <string>

namespace tavrin {

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
// The system's default ANSI code page.
std::string WideToAnsi(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);

}  // namespace tavrin
