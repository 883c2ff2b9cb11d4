/*
 * Checks the package-name rules with table-driven cases. It covers which bare file names count as
 * packages, which origin name the final package file takes, and which recorded paths lead straight
 * into the package folder. Each failing case prints its input through Narrow, so a case that holds
 * control characters can still be read in the failure message.
 */
#include "core/store/package_name_rules.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace tavrin {
namespace {

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text)
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  return out;
}

TEST(IsPackageFileName, BareNamesEndingInExeThatAreNoKeptFile) {
  struct Case {
    const wchar_t* name;
    bool package;
  } cases[] = {
      {L"x.exe", true},
      {L"X.EXE", true},
      {L"Tavrin Orvik 1.2.Exe", true},
      {L"Tavrin_setup_install_v1.2.0.5.exe", true},
      {L"config.ini", false},   // the settings file itself
      {L"CONFIG.INI", false},
      {L"Config.Ini", false},
      {L"x.ini", false},        // not a program name
      {L"x.exe.ini", false},
      {L"x.zip", false},
      {L"x", false},
      {L".exe", true},          // an odd name, but a bare one that stays in the folder
      {L"x.exe ", false},
      {L"x.exe.", false},
      {L"x.exe:stream", false},
      {L"x.exe::$DATA", false},
      {L"..\\..\\x.exe", false},
      {L"1\\..\\..\\..\\Windows\\x.exe", false},
      {L"C:\\Windows\\x.exe", false},
      {L"sub/x.exe", false},
      {L"nul.exe", false},
      {L"x\r\n.exe", false},
      {L"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsPackageFileName(c.name), c.package) << Narrow(c.name);
  // 236 letters plus ".exe" make exactly 240 characters, which is accepted; one more letter makes
  // 241, which is refused.
  EXPECT_TRUE(IsPackageFileName(std::wstring(236, L'a') + L".exe"));
  EXPECT_FALSE(IsPackageFileName(std::wstring(237, L'a') + L".exe"));  // over 240 characters
  // The kept-name list and IsKeptFileName must agree on every entry of kKeptFileNames.
  for (const wchar_t* kept : kKeptFileNames)
    EXPECT_TRUE(IsKeptFileName(kept));
}

TEST(FinalPackageFileName, FirstNonEmptyOriginThenTheRuleElseTheDefault) {
  struct Case {
    const wchar_t* channel;
    const wchar_t* queried;
    const wchar_t* own;
    const wchar_t* name;
  } cases[] = {
      {L"install_qihu3600.exe", L"x.exe", L"Setup.exe", L"install_qihu3600.exe"},
      {L"", L"x.exe", L"Setup.exe", L"x.exe"},
      {L"", L"", L"Setup.exe", L"Setup.exe"},
      {L"", L"", L"", L"OstrelPkg.exe"},
      // A refused name is replaced by the default, never by a later origin.
      {L"", L"config.ini", L"Setup.exe", L"OstrelPkg.exe"},
      {L"", L"a_install_v1\\..\\..\\x.exe", L"Setup.exe", L"OstrelPkg.exe"},
      {L"", L"", L"setup.com", L"OstrelPkg.exe"},
      {L"", L"", L"CONFIG.ini", L"OstrelPkg.exe"},
  };
  // Origins are tried in the order channel, queried, own. Only the first non-empty one is checked,
  // so in the config.ini row the valid "Setup.exe" that follows it is never used.
  for (const Case& c : cases) {
    EXPECT_EQ(FinalPackageFileName(c.channel, c.queried, c.own), c.name)
        << Narrow(c.channel) << " | " << Narrow(c.queried) << " | " << Narrow(c.own);
  }
  // Falling back on kDefaultPackageName only yields an accepted name because the default itself
  // passes IsPackageFileName, which the next line asserts.
  EXPECT_EQ(PackageFileNameOrDefault(L"..\\x.exe"), kDefaultPackageName);
  EXPECT_TRUE(IsPackageFileName(kDefaultPackageName));
}

TEST(IsRecordedPackagePath, OnlyAPackageDirectlyInThePackageFolder) {
  const std::wstring folder = L"C:\\Users\\u\\AppData\\Roaming\\TavrinPkg\\tavrinorvik\\";
  struct Case {
    std::wstring path;
    bool reusable;
  } cases[] = {
      {folder + L"x.exe", true},
      {L"c:\\users\\U\\appdata\\roaming\\tavrinpkg\\TAVRINORVIK\\x.exe", true},  // any case
      {folder + L"config.ini", false},
      {folder + L"x.txt", false},
      {folder + L"sub\\x.exe", false},
      {folder + L"..\\x.exe", false},
      {folder + L"..\\..\\..\\..\\..\\Windows\\System32\\x.exe", false},
      {folder, false},
      {L"C:\\Windows\\System32\\cmd.exe", false},
      {L"\\\\server\\share\\x.exe", false},
      {L"\\\\.\\PhysicalDrive0", false},
      {L"C:\\Users\\u\\AppData\\Roaming\\TavrinPkg\\tavrinorvikx\\x.exe", false},
      {L"C:\\Users\\u\\AppData\\Roaming\\TavrinPkg\\tavrinorvik.exe", false},
      {folder + L"x.exe:hidden", false},
      {L"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsRecordedPackagePath(c.path, folder), c.reusable) << Narrow(c.path);
  // An empty folder matches nothing. A folder given without its trailing backslash is refused even
  // for a file directly inside it, so the folder must be passed ending in "\".
  EXPECT_FALSE(IsRecordedPackagePath(folder + L"x.exe", L""));
  EXPECT_FALSE(IsRecordedPackagePath(L"C:\\p\\x.exe", L"C:\\p"));  // a folder without its "\"
}

}  // namespace
}  // namespace tavrin
