/*
 * Implements the platform-free string rules declared for the installer. These cover the name and
 * channel taken from the package file name or product version, version comparison, install-folder
 * checks and choice, the silent installer command line, and URL encoding with the separator for
 * the welcome address. Only ApplyChosenFolder depends on another check, IsValidInstallPath.
 */
#include "core/install/install_rules.h"

#include <cstdio>

#include "core/support/text_util.h"

namespace tavrin {
namespace {

// substr cuts longer channel texts to 8 characters.
constexpr size_t kMaxChannelLength = 8;

struct VersionChannel {
  int64_t second_number;
  const char* channel;
};
// Looked up by the second piece of a four-piece ProductVersion; any other number gives no channel.
constexpr VersionChannel kVersionChannels[] = {
    {96, "tengxun0"}, {97, "qihu3600"}, {98, "jinshan0"}, {99, "huawei00"}};

// These bytes are copied as they are by UrlEncode; every other byte except a space is
// percent-encoded.
bool IsUnreserved(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string PackageBaseName(const std::string& full_path_utf8) {
  const auto slash = full_path_utf8.rfind('\\');
  const std::string name =
      slash == std::string::npos ? full_path_utf8 : full_path_utf8.substr(slash + 1);
  // The last four characters are cut without checking that they are ".exe", so "setup.bin" also
  // becomes "setup".
  return name.size() >= 4 ? name.substr(0, name.size() - 4) : name;
}

std::string ChannelFromBaseName(const std::string& base_name) {
  const auto underscore = base_name.find('_');
  if (underscore == std::string::npos || underscore + 1 >= base_name.size())
    return std::string();
  size_t start = underscore + 1;
  // One 'U' after the underscore is skipped, so "pkg_U" returns empty because nothing follows the
  // 'U'.
  if (base_name[start] == 'U')
    ++start;
  if (start >= base_name.size())
    return std::string();
  return base_name.substr(start, kMaxChannelLength);
}

std::string ChannelFromProductVersion(const std::string& product_version) {
  const auto pieces = SplitAny(product_version, ".");
  if (pieces.size() != 4)
    return std::string();
  const int64_t second = ParseInt64(pieces[1]);
  for (const auto& entry : kVersionChannels) {
    if (entry.second_number == second)
      return entry.channel;
  }
  return std::string();
}

bool IsInstalledNotOlder(const std::string& installed_version, const std::string& version_code) {
  const auto offered = SplitAny(version_code, ".");
  const auto installed = SplitAny(installed_version, ".");
  // Only the common prefix is compared, so installed "1.2" against offered "1.2.5" counts as not
  // older.
  const size_t count = offered.size() < installed.size() ? offered.size() : installed.size();
  for (size_t i = 0; i < count; ++i) {
    // Pieces are compared as numbers: installed "2.10" against offered "2.9" gives 10 > 9 and
    // returns true, where text order would put "10" before "9".
    const int64_t a = ParseInt64(installed[i]);
    const int64_t b = ParseInt64(offered[i]);
    if (a != b)
      return a > b;
  }
  return true;
}

bool KeepsInstalledFolder(const std::wstring& installed_app_path, bool windows64) {
  constexpr size_t kMinLength = 22;     // longer than this to be examined at all
  constexpr size_t kPieceStart = 3;     // the fourth character: after "C:\"
  constexpr size_t kPieceLength = 19;   // "Program Files (x86)"
  // Paths of 22 characters or fewer are always kept. The fixed offset 3 assumes the path starts
  // with a drive root such as "C:\".
  if (installed_app_path.size() <= kMinLength || !windows64)
    return true;
  // For example, "C:\Program Files (x86)\Tavrin\app.exe" on 64-bit Windows returns false, and the
  // default folder is used instead.
  return !EqualsIgnoreCaseAscii(installed_app_path.substr(kPieceStart, kPieceLength),
                                L"Program Files (x86)");
}

std::wstring FolderOfPath(const std::wstring& path) {
  // Either slash counts as a separator; a path with none gives an empty folder.
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

ChosenFolder ApplyChosenFolder(const std::wstring& current, const std::wstring& chosen,
                               bool append_product_folder) {
  ChosenFolder result;
  result.path = current;
  result.append_flag = append_product_folder;
  // The comparison is exact text, so a change of case or a trailing backslash counts as a new
  // choice.
  if (chosen == current)
    return result;
  if (!IsValidInstallPath(chosen)) {
    result.refused = true;
    return result;
  }
  result.changed = true;
  if (append_product_folder) {
    // The containment test is case-sensitive and matches anywhere. "D:\tavrin\tavrinorvik" does
    // not match, so it gets a second product folder appended.
    result.path = chosen.find(kProductFolder) == std::wstring::npos
                      ? EnsureTrailingSeparator(chosen) + kProductFolder
                      : chosen;
  } else {
    result.path = chosen;
    // After a folder is taken exactly as typed, later choices append the product folder again.
    result.append_flag = true;
  }
  return result;
}

namespace {

// A path inside double quotes: backslashes right before the closing quote are doubled, as the
// platform's argument split reads "n backslashes + quote" (D:\ would otherwise swallow the quote).
std::wstring Quoted(const std::wstring& path) {
  size_t trailing = 0;
  // For example, "D:\" ends in one backslash and is quoted as "D:\\"", so the argument split still
  // sees the closing quote.
  while (trailing < path.size() && path[path.size() - 1 - trailing] == L'\\')
    ++trailing;
  return L"\"" + path + std::wstring(trailing, L'\\') + L"\"";
}

}  // namespace

std::wstring BuildInstallerCommandLine(const std::wstring& package_path,
                                       const std::wstring& install_folder, bool join_experience) {
  // Both paths pass through Quoted. -noexperience is added only when join_experience is false.
  std::wstring line = Quoted(package_path) + L" /SILENT /VERYSILENT /SP- /noicons ";
  if (!join_experience)
    line += L"-noexperience ";
  line += L"-nowelcome ";
  line += L"/DIR=" + Quoted(install_folder);
  return line;
}

std::string UrlEncode(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // A space becomes '+' (form encoding), not "%20".
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string WelcomeSeparator(const std::string& address) {
  const auto question = address.find('?');
  if (question == std::string::npos)
    return "?";
  // An address ending in its first "?", or in its first "&", gets no separator; "x?a=1" gets "&".
  if (question + 1 == address.size())
    return std::string();
  const auto ampersand = address.find('&');
  if (ampersand != std::string::npos && ampersand + 1 == address.size())
    return std::string();
  return "&";
}

}  // namespace tavrin
