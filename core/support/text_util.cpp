/*
 * Text helpers shared across the program: splitting on any of several delimiters, searching,
 * signed 64-bit formatting and parsing, and Windows path handling. Most have narrow and wide
 * forms, both backed by one template. The path functions break a path into a root and its pieces,
 * and check install folders and relative names, splitting the path with SplitAny.
 */
#include "core/support/text_util.h"

#include <cstddef>
#include <cstdio>
#include <limits>

namespace tavrin {
namespace {

template <typename S>
std::vector<S> SplitAnyImpl(const S& text, const S& delimiters) {
  std::vector<S> pieces;
  typename S::size_type start = 0;
  while (start < text.size()) {
    const auto first = text.find_first_not_of(delimiters, start);
    if (first == S::npos)
      break;
    auto end = text.find_first_of(delimiters, first);
    if (end == S::npos)
      end = text.size();
    pieces.push_back(text.substr(first, end - first));
    start = end;
  }
  return pieces;
}

template <typename S>
int64_t FindTextImpl(const S& haystack, const S& needle) {
  // An empty needle gives -1 here, whereas std::basic_string::find would report a match at 0.
  if (haystack.empty() || needle.empty())
    return -1;
  const auto pos = haystack.find(needle);
  return pos == S::npos ? -1 : static_cast<int64_t>(pos);
}

// The same characters isspace accepts in the C locale.
bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename S>
int64_t ParseInt64Impl(const S& text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(static_cast<int>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that the minimum value fits.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = static_cast<int>(text[i] - '0');
    // This tests value * 10 - digit < kMin without overflowing: the division rounds toward zero,
    // which for these negative values rounds up. Once saturated, the remaining digits are still
    // consumed.
    if (value < (kMin + digit) / 10) {
      saturated = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (saturated)
    return negative ? kMin : std::numeric_limits<int64_t>::max();
  if (!negative)
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
  return value;
}

bool IsAsciiLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

}  // namespace

std::vector<std::string> SplitAny(const std::string& text, const std::string& delimiters) {
  return SplitAnyImpl(text, delimiters);
}

std::vector<std::wstring> SplitAny(const std::wstring& text, const std::wstring& delimiters) {
  return SplitAnyImpl(text, delimiters);
}

int64_t FindText(const std::string& haystack, const std::string& needle) {
  return FindTextImpl(haystack, needle);
}

int64_t FindText(const std::wstring& haystack, const std::wstring& needle) {
  return FindTextImpl(haystack, needle);
}

std::string FormatInt64(int64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(value));
  return buffer;
}

std::wstring FormatInt64W(int64_t value) {
  const std::string narrow = FormatInt64(value);
  // Digits and "-" are ASCII, so widening each char gives the same text.
  return std::wstring(narrow.begin(), narrow.end());
}

int64_t ParseInt64(const std::string& text) {
  return ParseInt64Impl(text);
}

int64_t ParseInt64(const std::wstring& text) {
  return ParseInt64Impl(text);
}

std::string TrimLeading(const std::string& text, const std::string& set) {
  const auto first = text.find_first_not_of(set);
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::wstring FileExtension(const std::wstring& path) {
  const auto dot = path.rfind(L'.');
  if (dot == std::wstring::npos)
    return std::wstring();
  const auto slash = path.find_last_of(L"/\\");
  // A dot inside a folder name, as in "a.b\c", is not an extension.
  if (slash != std::wstring::npos && slash > dot)
    return std::wstring();
  return path.substr(dot);
}

std::wstring EnsureTrailingSeparator(const std::wstring& path) {
  if (path.empty() || path.back() == L'\\' || path.back() == L'/')
    return path;
  return path + L'\\';
}

PathRoot SplitPathRoot(const std::wstring& path) {
  PathRoot result;
  const auto is_separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  // A "\\?\" or "\\.\" prefix takes the path literally, so inside it only backslashes separate the
  // pieces.
  if (path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
      (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\') {
    result.literal = true;
    auto pieces = SplitAny(path.substr(4), L"\\");
    size_t used = 0;
    if (!pieces.empty() && EqualsIgnoreCaseAscii(pieces[0], L"UNC")) {
      // "\\?\UNC\server" lacks a share, so the result is literal with no root and no pieces.
      if (pieces.size() < 3)
        return result;
      result.root = path.substr(0, 4) + pieces[0] + L"\\" + pieces[1] + L"\\" + pieces[2];
      used = 3;
    } else if (!pieces.empty()) {
      // "\\?\C:\a\b" gives the root "\\?\C:" and the pieces {"a", "b"}.
      result.root = path.substr(0, 4) + pieces[0];
      used = 1;
    }
    result.pieces.assign(pieces.begin() + static_cast<std::ptrdiff_t>(used), pieces.end());
    return result;
  }
  auto pieces = SplitAny(path, L"\\/");
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // A share: its server and share name make the root.
    if (pieces.size() < 2)
      return result;
    result.root = L"\\\\" + pieces[0] + L"\\" + pieces[1];
    // "//srv/share/x" gives the root "\\srv\share" and the pieces {"x"}; either separator is
    // accepted.
    result.pieces.assign(pieces.begin() + 2, pieces.end());
    return result;
  }
  if (pieces.empty())
    return result;
  // Otherwise the first piece is the root ("C:\a" gives "C:"). A single leading separator leaves
  // no trace, so "\a\b" gives the root "a".
  result.root = pieces[0];
  result.pieces.assign(pieces.begin() + 1, pieces.end());
  return result;
}

bool IsValidInstallPath(const std::wstring& path) {
  // A doubled backslash anywhere, and with it every share or "\\?\" path, is refused.
  if (path.find(L"\\\\") != std::wstring::npos)
    return false;
  // The drive comes first: a separator before it ("\D:\x") would otherwise vanish in the split.
  if (path.empty() || path.front() == L'\\' || path.front() == L'/')
    return false;
  // Only backslashes split here, so a forward slash stays inside a piece and the character check
  // below refuses it.
  const auto pieces = SplitAny(path, L"\\");
  if (pieces.empty())
    return false;
  const std::wstring& drive = pieces.front();
  // The drive must be exactly a letter and a colon: "C:" passes, ":C" and "CD" do not. "C:" alone
  // and "C:\" are accepted.
  if (drive.size() != 2 || drive.find(L':') == std::wstring::npos || !IsAsciiLetter(drive[0]))
    return false;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].find_first_of(L"\\/:*?\"<>|") != std::wstring::npos)
      return false;
  }
  return true;
}

bool IsSafeRelativeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\')
    return false;
  // Any colon is refused, which covers drive prefixes such as "C:x".
  if (name.find(':') != std::string::npos)
    return false;
  for (const auto& piece : SplitAny(name, "/\\")) {
    // Only a whole ".." piece is refused: "a/../b" fails, while "a..b" and "." pass.
    if (piece == "..")
      return false;
  }
  return true;
}

bool EqualsIgnoreCaseAscii(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    // Only A to Z are folded; every other character must match exactly.
    if (x >= L'A' && x <= L'Z')
      x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z')
      y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y)
      return false;
  }
  return true;
}

}  // namespace tavrin
