// Platform-free text and path rules shared by every subsystem. No windows.h here: these build
// natively too. Wide strings hold UTF-16 on Windows (wchar_t is 16 bits there, 32 on Linux; the
// rules below only look at ASCII characters, so they behave the same in both builds).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// The maximal runs of characters that contain none of `delimiters`, in order. Never returns an
// empty piece: "a..b." split at "." gives {"a", "b"}; an empty text gives nothing.
std::vector<std::string> SplitAny(const std::string& text, const std::string& delimiters);
std::vector<std::wstring> SplitAny(const std::wstring& text, const std::wstring& delimiters);

// Position of the first occurrence of `needle` in `haystack`; -1 when either is empty or there is
// none.
int64_t FindText(const std::string& haystack, const std::string& needle);
int64_t FindText(const std::wstring& haystack, const std::wstring& needle);

// "%lld" formatting (at most 31 characters) and parsing: leading blanks skipped, an optional sign,
// then decimal digits; 0 when the text does not start with a number. Values beyond the 64-bit
// range saturate.
std::string FormatInt64(int64_t value);
std::wstring FormatInt64W(int64_t value);
int64_t ParseInt64(const std::string& text);
int64_t ParseInt64(const std::wstring& text);

// Drops from the front of `text` every character that is in `set`.
std::string TrimLeading(const std::string& text, const std::string& set);

// The extension from the last "." after the last "/" and the last "\", dot included; empty if
// there is none.
std::wstring FileExtension(const std::wstring& path);

// A copy of `path` with a backslash appended, unless it is empty or already ends in "\" or "/".
std::wstring EnsureTrailingSeparator(const std::wstring& path);

// A path cut into the root that is never created (a drive "C:", a share "\\server\share", a
// literal "\\?\C:" or "\\?\UNC\server\share"; for other paths the first piece) and the folder
// pieces below it. Literal ("\\?\", "\\.\") paths are split at "\" only, others at "\" and "/".
// `root` is empty when there is none: an empty path, or a share without its server or share name.
struct PathRoot {
  std::wstring root;
  std::vector<std::wstring> pieces;
  bool literal = false;
};
PathRoot SplitPathRoot(const std::wstring& path);

// An install folder a user may choose: no "\\" anywhere; the first piece (split at "\") is
// exactly a drive letter and ":"; no later piece holds any of \ / : * ? " < > |.
// "D:" and "D:\Programs" are valid; "D:\\x", "1:\x", "DD\x", "D:\a*b" are not.
bool IsValidInstallPath(const std::wstring& path);

// Whether a zip entry name may be written under a target folder: not empty, no drive or stream
// colon, no leading separator, no ".." piece. Names from archives are never trusted.
bool IsSafeRelativeName(const std::string& name);

// ASCII-only case-insensitive equality (paths and host names).
bool EqualsIgnoreCaseAscii(const std::wstring& a, const std::wstring& b);

}  // namespace tavrin
