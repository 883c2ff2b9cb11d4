/*
 * Table-driven checks of the pure rules behind installation. They cover deriving the package base
 * name and the channel from the setup file name or product version, and comparing installed and
 * offered versions. They also cover keeping or moving an installed folder, applying a folder the
 * user chose, and building the silent installer command line. Last come the URL encoding and
 * separator used for the welcome address. Each test runs a case table through one function and
 * streams the failing input into the assertion message.
 */
#include "core/install/install_rules.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(PackageName, BaseNameDropsTheExtensionOnlyFromLongNames) {
  struct Case {
    const char* path;
    const char* base;
  };
  // Names shorter than four characters are returned whole. Otherwise the last four characters are
  // dropped: 'x.exe' gives 'x', and 'abcd' gives an empty base.
  const Case cases[] = {
      {"C:\\Users\\u\\Downloads\\TavrinOrvikSetup_huawei00.exe", "TavrinOrvikSetup_huawei00"},
      {"C:\\d\\x.exe", "x"},
      {"C:\\d\\abc", "abc"},  // fewer than four characters: the whole name
      {"C:\\d\\abcd", ""},
      {"setup.exe", "setup"},
      {"C:\\d\\", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PackageBaseName(c.path), c.base) << c.path;
}

TEST(Channel, FromTheFileName) {
  struct Case {
    const char* base;
    const char* channel;
  };
  // The channel is what follows the first underscore, so 'a_b_c' gives 'b_c'. A single leading 'U'
  // is dropped and at most eight characters are kept, so 'x_UU' gives 'U' and 'x_U' gives nothing.
  const Case cases[] = {
      {"x_huawei00", "huawei00"}, {"x_Uqihu3600", "qihu3600"}, {"x_tengxun0abc", "tengxun0"},
      {"x_ab", "ab"},             {"x_", ""},                  {"x", ""},
      {"_", ""},                  {"x_U", ""},                 {"a_b_c", "b_c"},
      {"setup_Ujinshan0x", "jinshan0"}, {"x_UU", "U"},          {"_Uabc", "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChannelFromBaseName(c.base), c.channel) << c.base;
}

TEST(Channel, FromTheProductVersion) {
  struct Case {
    const char* version;
    const char* channel;
  };
  // The second version piece, 96 to 99, picks the channel, and only when there are exactly four
  // pieces. '1..98..0.3' still maps because empty pieces between dots are skipped. A non-numeric
  // piece or a fifth piece gives no channel.
  const Case cases[] = {
      {"1.96.0.3", "tengxun0"}, {"1.97.0.3", "qihu3600"}, {"1.98.0.3", "jinshan0"},
      {"1.99.0.3", "huawei00"}, {"1.98.0", ""},           {"1.100.0.3", ""},
      {"1.0.0.3", ""},          {"", ""},                 {"1..98..0.3", "jinshan0"},
      {"1.x.0.3", ""},          {"1.98.0.3.4", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChannelFromProductVersion(c.version), c.channel) << c.version;
}

TEST(ReinstallTest, ComparesPiecesAsNumbers) {
  struct Case {
    const char* installed;
    const char* offered;
    bool not_older;
  };
  const Case cases[] = {
      {"2.0.1.5", "2.0.1.5", true},  {"2.0.1", "2.0.1.5", true},   {"2.0.1.4", "2.0.1.10", false},
      {"2.1", "2.0.9.9", true},      {"1.9.9.9", "2.0", false},    {"", "2.0.1.5", true},
      {"2.0.1.5", "", true},         {"10.0", "9.9", true},        {"2.0.1.10", "2.0.1.9", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsInstalledNotOlder(c.installed, c.offered), c.not_older)
        << c.installed << " vs " << c.offered;
}

TEST(InstallFolder, ProgramFilesX86InstallationsAreMovedOnSixtyFourBit) {
  struct Case {
    const wchar_t* path;
    bool windows64;
    bool keeps;
  };
  // On 64-bit Windows a program under Program Files (x86) is moved, whatever the letter case; on
  // 32-bit Windows it is kept. The bare folder with a trailing backslash already counts as under
  // it.
  const Case cases[] = {
      {L"C:\\Program Files (x86)\\Tavrin\\tavrinorvik\\tavrinorvik.exe", true, false},
      {L"c:\\program files (X86)\\Tavrin\\tavrinorvik\\tavrinorvik.exe", true, false},
      {L"C:\\Program Files (x86)\\Tavrin\\tavrinorvik\\tavrinorvik.exe", false, true},
      {L"D:\\Apps\\tavrinorvik\\tavrinorvik.exe", true, true},
      {L"C:\\Program Files\\Tavrin\\tavrinorvik\\tavrinorvik.exe", true, true},
      {L"C:\\Program Files (x86)", true, true},  // 22 characters: not examined
      {L"C:\\Program Files (x86)\\", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KeepsInstalledFolder(c.path, c.windows64), c.keeps);
  // FolderOfPath cuts at the last backslash and gives an empty string when there is none.
  EXPECT_EQ(FolderOfPath(L"D:\\Apps\\tavrinorvik\\tavrinorvik.exe"), L"D:\\Apps\\tavrinorvik");
  EXPECT_EQ(FolderOfPath(L"noslash.exe"), L"");
}

TEST(InstallFolder, ChosenFolderRules) {
  const std::wstring current = L"C:\\Program Files\\Tavrin\\tavrinorvik";
  struct Case {
    const wchar_t* chosen;
    bool append;
    bool changed;
    bool refused;
    const wchar_t* path;
    bool append_after;
  };
  // Choosing the current folder is no change. A new folder has any trailing backslash trimmed and
  // Tavrin\tavrinorvik appended, unless it already contains that subfolder with the same case. A
  // folder with '*', or an empty one, is refused and the current path stays. An accepted choice
  // returns true as the append flag for the next call, while a refusal returns the flag as passed
  // in.
  const Case cases[] = {
      {L"C:\\Program Files\\Tavrin\\tavrinorvik", true, false, false,
       L"C:\\Program Files\\Tavrin\\tavrinorvik", true},
      {L"D:\\Apps", true, true, false, L"D:\\Apps\\Tavrin\\tavrinorvik", true},
      {L"D:\\Apps\\", true, true, false, L"D:\\Apps\\Tavrin\\tavrinorvik", true},
      {L"D:", true, true, false, L"D:\\Tavrin\\tavrinorvik", true},
      {L"D:\\x\\Tavrin\\tavrinorvik\\old", true, true, false, L"D:\\x\\Tavrin\\tavrinorvik\\old", true},
      {L"D:\\x\\tavrin\\TavrinOrvik", true, true, false,
       L"D:\\x\\tavrin\\TavrinOrvik\\Tavrin\\tavrinorvik", true},  // case-sensitive containment
      {L"D:\\Old\\Install", false, true, false, L"D:\\Old\\Install", true},
      {L"D:\\a*b", true, false, true, L"C:\\Program Files\\Tavrin\\tavrinorvik", true},
      {L"D:\\a*b", false, false, true, L"C:\\Program Files\\Tavrin\\tavrinorvik", false},
      {L"", true, false, true, L"C:\\Program Files\\Tavrin\\tavrinorvik", true},
  };
  for (const auto& c : cases) {
    const ChosenFolder r = ApplyChosenFolder(current, c.chosen, c.append);
    EXPECT_EQ(r.changed, c.changed) << c.chosen;
    EXPECT_EQ(r.refused, c.refused) << c.chosen;
    EXPECT_EQ(r.path, c.path) << c.chosen;
    EXPECT_EQ(r.append_flag, c.append_after) << c.chosen;
  }
}

TEST(InstallerCommandLine, QuotesThePathsAndAddsTheSwitchesInOrder) {
  // Both paths are quoted, and -noexperience appears only when the last argument is false.
  EXPECT_EQ(BuildInstallerCommandLine(L"D:\\p\\s.exe", L"C:\\Program Files\\Tavrin\\tavrinorvik", false),
            L"\"D:\\p\\s.exe\" /SILENT /VERYSILENT /SP- /noicons -noexperience -nowelcome "
            L"/DIR=\"C:\\Program Files\\Tavrin\\tavrinorvik\"");
  // The space in the installer path stays inside the quotes.
  EXPECT_EQ(BuildInstallerCommandLine(L"C:\\Users\\a b\\TavrinPkg\\tavrinorvik\\pkg.exe", L"D:\\T", true),
            L"\"C:\\Users\\a b\\TavrinPkg\\tavrinorvik\\pkg.exe\" /SILENT /VERYSILENT /SP- /noicons "
            L"-nowelcome /DIR=\"D:\\T\"");
  // A folder ending in a backslash must not escape the closing quote.
  EXPECT_EQ(BuildInstallerCommandLine(L"C:\\p.exe", L"D:\\", true),
            L"\"C:\\p.exe\" /SILENT /VERYSILENT /SP- /noicons -nowelcome /DIR=\"D:\\\\\"");
}

// Letters, digits and - _ . ! ~ * ' ( ) pass through and a space becomes '+'. Every other byte,
// each UTF-8 byte included, becomes '%' and two upper-case hex digits.
TEST(WelcomeAddress, UrlEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(UrlEncode("https://127.20.0.7/welcome"), "https%3A%2F%2F127.20.0.7%2Fwelcome");
  EXPECT_EQ(UrlEncode("a b-_.!~*'()"), "a+b-_.!~*'()");
  EXPECT_EQ(UrlEncode("\xe4\xb8\xad?&="), "%E4%B8%AD%3F%26%3D");
  EXPECT_EQ(UrlEncode(""), "");
}

TEST(WelcomeAddress, SeparatorBeforeTheFirstParameter) {
  struct Case {
    const char* address;
    const char* separator;
  };
  // The separator is '?' when the address has no '?', empty when it ends in '?' or '&', and '&'
  // otherwise.
  const Case cases[] = {
      {"http://h/w", "?"},       {"http://h/w?", ""},        {"http://h/w?x=1", "&"},
      {"http://h/w?x=1&", ""},   {"http://h/w?x=1&y=2", "&"}, {"http://h/w?&", ""},
      {"http://h/a&b?x", "&"},   // the first "&" is not the last character
  };
  for (const auto& c : cases)
    EXPECT_EQ(WelcomeSeparator(c.address), c.separator) << c.address;
}

}  // namespace
}  // namespace tavrin
