// Which names the package file may have, and which recorded package paths may be reused. The
// package folder is the settings folder and any process of the user can write into it; the
// installer runs elevated, so no name or path that came from the network or from config.ini may
// place, truncate or run a file outside that folder, or take the place of a file the installer
// keeps there. Platform-free (built natively too, with the sanitizers and a fuzzer).
#pragma once

#include <string>

namespace tavrin {

// The default package file name when nothing better is known (or the better name is refused).
inline constexpr wchar_t kDefaultPackageName[] = L"OstrelPkg.exe";

// The files the installer itself keeps in the package folder. A package never takes one of these
// names (compared case-insensitively, as Windows does). Whoever adds a file of the installer's
// own to that folder adds its name here.
inline constexpr const wchar_t* kKeptFileNames[] = {L"config.ini"};

// Whether a file name may become the last component of a path inside a folder: not empty, at most
// 240 characters, no drive or path separator (\ / :), no wildcard or other character Windows
// refuses (* ? " < > |), no control character, not "." or "..", no trailing dot or blank (Windows
// strips them, which could change the name), and no reserved device name (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, with or without an extension).
bool IsBarePackageFileName(const std::wstring& name);

// Whether `name` is the name of a file the installer keeps in the package folder.
bool IsKeptFileName(const std::wstring& name);

// The rule every package file name passes, whatever its origin (an offered "filename=", the
// installer's own name with the version code, a channel name, a recorded path): a bare name
// (above) that ends in ".exe" (any case) and is not a kept file's name.
bool IsPackageFileName(const std::wstring& name);

// `name` when it passes IsPackageFileName, otherwise the default package name.
std::wstring PackageFileNameOrDefault(const std::wstring& name);

// The final package file name: the first non-empty of the channel name, the name the address
// query found and the installer's own file name, put through PackageFileNameOrDefault.
std::wstring FinalPackageFileName(const std::wstring& channel_name,
                                  const std::wstring& queried_name,
                                  const std::wstring& own_file_name);

// Whether a recorded package path may be reused: it is `package_folder` (which ends with a
// backslash; compared case-insensitively) followed by a name that passes IsPackageFileName, so it
// names a file directly inside the package folder. False when either text is empty.
bool IsRecordedPackagePath(const std::wstring& path, const std::wstring& package_folder);

}  // namespace tavrin
