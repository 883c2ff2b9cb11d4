/*
 * Decides which file name a downloaded package gets and whether a recorded package path is
 * acceptable. IsBarePackageFileName rejects anything that is not a single plain file name:
 * separators, wildcards, control characters, a trailing dot or space, or a device name.
 * IsPackageFileName adds the ".exe" ending and the exclusion of kept names. FinalPackageFileName
 * takes the first non-empty candidate and falls back to the default name when that candidate fails
 * these checks.
 */
#include "core/store/package_name_rules.h"

#include <cwchar>

#include "core/support/text_util.h"

namespace tavrin {
namespace {

constexpr size_t kMaxPackageFileName = 240;  // characters; leaves room for the folder
constexpr wchar_t kPackageExtension[] = L".exe";

std::wstring UpperAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'z')
      c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

bool IsReservedDeviceName(const std::wstring& name) {
  // The part before the first dot decides: "nul.exe" opens the device as well.
  std::wstring stem = UpperAscii(name.substr(0, name.find(L'.')));
  while (!stem.empty() && stem.back() == L' ')
    stem.pop_back();
  static const wchar_t* const kNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* reserved : kNames) {
    if (stem == reserved)
      return true;
  }
  // Only COM1 to COM9 and LPT1 to LPT9 are caught; COM0 and COM10 pass.
  if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
      stem[3] >= L'1' && stem[3] <= L'9') {
    return true;
  }
  return false;
}

bool EndsWithIgnoreCase(const std::wstring& text, const wchar_t* suffix) {
  const size_t n = std::wcslen(suffix);
  return text.size() >= n && EqualsIgnoreCaseAscii(text.substr(text.size() - n), suffix);
}

}  // namespace

bool IsBarePackageFileName(const std::wstring& name) {
  // Names over 240 characters are refused along with the empty name.
  if (name.empty() || name.size() > kMaxPackageFileName)
    return false;
  if (name == L"." || name == L"..")
    return false;
  for (const wchar_t c : name) {
    if (c < 0x20 || c == 0x7f)
      return false;
    if (std::wcschr(L"\\/:*?\"<>|", c) != nullptr)
      return false;
  }
  // Windows drops a trailing dot or space from file names, so such a name would not be stored as
  // given.
  if (name.back() == L'.' || name.back() == L' ')
    return false;
  return !IsReservedDeviceName(name);
}

bool IsKeptFileName(const std::wstring& name) {
  for (const wchar_t* kept : kKeptFileNames) {
    if (EqualsIgnoreCaseAscii(name, kept))
      return true;
  }
  return false;
}

bool IsPackageFileName(const std::wstring& name) {
  return IsBarePackageFileName(name) && EndsWithIgnoreCase(name, kPackageExtension) &&
         !IsKeptFileName(name);
}

std::wstring PackageFileNameOrDefault(const std::wstring& name) {
  return IsPackageFileName(name) ? name : std::wstring(kDefaultPackageName);
}

std::wstring FinalPackageFileName(const std::wstring& channel_name,
                                  const std::wstring& queried_name,
                                  const std::wstring& own_file_name) {
  // The first non-empty candidate decides even when it is invalid: an invalid channel name gives
  // the default name without trying the queried or own name.
  if (!channel_name.empty())
    return PackageFileNameOrDefault(channel_name);
  if (!queried_name.empty())
    return PackageFileNameOrDefault(queried_name);
  return PackageFileNameOrDefault(own_file_name);
}

bool IsRecordedPackagePath(const std::wstring& path, const std::wstring& package_folder) {
  // The folder must end with a backslash so that the remainder starts at the file name. Folder
  // "C:\pkg\" and path "c:\PKG\a.exe" match without regard to case, and "a.exe" is then checked.
  if (path.empty() || package_folder.empty() || package_folder.back() != L'\\')
    return false;
  if (path.size() <= package_folder.size() ||
      !EqualsIgnoreCaseAscii(path.substr(0, package_folder.size()), package_folder)) {
    return false;
  }
  // A path inside a subfolder fails, because its remainder contains a backslash.
  return IsPackageFileName(path.substr(package_folder.size()));
}

}  // namespace tavrin
