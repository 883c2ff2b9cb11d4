// Platform-free rules of the installer's top floor: the package base name and distribution
// channel, the reinstall version test, the install folder rules, the package installer's
// command line and the welcome address.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// The installer's own file name (the text after the last backslash of its full path) without
// its last four characters (".exe") when it has at least four; else the whole name.
std::string PackageBaseName(const std::string& full_path_utf8);

// The channel in a package base name: after the first "_" (skipping one "U" right after it),
// at most 8 characters; empty when there is no "_" or it is the last character.
std::string ChannelFromBaseName(const std::string& base_name);

// The channel that the installer's own "ProductVersion" dictates, or empty when it dictates none:
// exactly four pieces and a second number of 96 to 99.
std::string ChannelFromProductVersion(const std::string& product_version);

// True when the installed version is not older than the offered version code: the pieces (split
// at ".", empty pieces dropped) are compared as signed 64-bit numbers over the smaller count;
// the first difference decides, all equal (or no pieces) counts as not older.
bool IsInstalledNotOlder(const std::string& installed_version, const std::string& version_code);

// The product folder every default install folder ends with.
inline constexpr wchar_t kProductFolder[] = L"Tavrin\\tavrinorvik";

// Whether an existing installation at `installed_app_path` is kept in place: not when it lies
// under "Program Files (x86)" (any case) on 64-bit Windows.
bool KeepsInstalledFolder(const std::wstring& installed_app_path, bool windows64);

// The folder of a program path: the path without its final name and without the separator.
std::wstring FolderOfPath(const std::wstring& path);

// The result of applying a folder chosen on the custom page.
struct ChosenFolder {
  bool changed = false;   // false: the current path stays (same text, or refused)
  bool refused = false;   // the text is not a valid install folder
  std::wstring path;      // the resulting install folder
  bool append_flag = true;  // the append-product-folder flag after the choice
};
// `chosen` == `current` changes nothing; an invalid folder is refused; with the append flag set,
// the product folder is appended unless the text already contains it (case-sensitive); without
// it the text is taken as it is and the flag becomes set.
ChosenFolder ApplyChosenFolder(const std::wstring& current, const std::wstring& chosen,
                               bool append_product_folder);

// "<path>" /SILENT /VERYSILENT /SP- /noicons [-noexperience ]-nowelcome /DIR="<folder>"
std::wstring BuildInstallerCommandLine(const std::wstring& package_path,
                                       const std::wstring& install_folder, bool join_experience);

// URL encoding for a query value, over UTF-8 bytes: letters, digits and - _ . ! ~ * ' ( ) stay,
// a space becomes "+", every other byte becomes %XX (upper case).
std::string UrlEncode(const std::string& utf8);

// The separator that joins the welcome address and its first parameter: "?" without a "?";
// nothing when the first "?" is the last character; else "&" unless the first "&" is the last
// character.
std::string WelcomeSeparator(const std::string& address);

}  // namespace tavrin
