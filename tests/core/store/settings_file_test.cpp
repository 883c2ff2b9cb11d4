#include "core/store/settings_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

const wchar_t kAbcMd5[] = L"900150983cd24fb0d6963f7d28e17f72";  // MD5 of "abc"

std::wstring ReadIni(const std::wstring& file, const wchar_t* key) {
  wchar_t buffer[2048] = {};
  ::GetPrivateProfileStringW(L"General", key, L"<missing>", buffer, 2048, file.c_str());
  return buffer;
}

TEST(SettingsFile, FirstUseCreatesTheFileWithAnEmptyPackageRecord) {
  TempFolder dir;
  const std::wstring ini = dir / L"tavrinorvik\\config.ini";  // its folder does not exist yet
  SettingsFile settings(ini);
  EXPECT_EQ(ReadIni(ini, L"md5"), L"");
  EXPECT_EQ(ReadIni(ini, L"path"), L"");
  settings.Set("begin_timestamp", L"1700000000");
  settings.Set("launch_appname", L"C:\\Program Files\\Browser\\browser.exe");
  EXPECT_EQ(ReadIni(ini, L"begin_timestamp"), L"1700000000");
  EXPECT_EQ(ReadIni(ini, L"launch_appname"), L"C:\\Program Files\\Browser\\browser.exe");
  EXPECT_EQ(settings.Get("begin_timestamp"), L"1700000000");
  settings.Set("begin_timestamp", L"1700000001");  // written again at once
  EXPECT_EQ(ReadIni(ini, L"begin_timestamp"), L"1700000001");
  const std::string text = ReadFileBytes(ini);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(0, 2), "\xFF\xFE");  // UTF-16, so that no character is lost
  const std::string section("[\0G\0e\0n\0e\0r\0a\0l\0]\0", 18);
  EXPECT_NE(text.find(section), std::string::npos);
}

TEST(SettingsFile, ValuesFromTheNetworkCannotInjectKeys) {
  TempFolder dir;
  const std::wstring ini = dir / L"config.ini";
  SettingsFile settings(ini);
  settings.Set("welcome_url", L"http://h/w?x=1\r\nmd5=0000\ninstall=0\rchannel_id=evil");
  EXPECT_EQ(ReadIni(ini, L"welcome_url"), L"http://h/w?x=1md5=0000install=0channel_id=evil");
  EXPECT_EQ(ReadIni(ini, L"md5"), L"");
  EXPECT_EQ(ReadIni(ini, L"install"), L"<missing>");
  EXPECT_EQ(ReadIni(ini, L"channel_id"), L"<missing>");
  settings.Set("advertising_account_name", L"\u4e2d\u6587 acct");  // Chinese text survives
  EXPECT_EQ(ReadIni(ini, L"advertising_account_name"), L"\u4e2d\u6587 acct");
}

TEST(SettingsFile, PackageRecordKeepsOnlyVerifiedFiles) {
  TempFolder dir;
  const std::wstring ini = dir / L"config.ini";
  const std::wstring package = dir / L"pkg.exe";
  ASSERT_TRUE(WriteFileBytes(package, "abc"));
  SettingsFile settings(ini);

  // Empty texts are refused without touching anything.
  EXPECT_FALSE(settings.StorePackageRecord(L"", package, true));
  EXPECT_FALSE(settings.StorePackageRecord(kAbcMd5, L"", true));

  // Valid, but not written without the write flag.
  EXPECT_TRUE(settings.StorePackageRecord(kAbcMd5, package, false));
  EXPECT_EQ(settings.RecordedMd5(), kAbcMd5);
  EXPECT_EQ(ReadIni(ini, L"md5"), L"");

  SettingsFile second(dir / L"second.ini");
  EXPECT_TRUE(second.StorePackageRecord(kAbcMd5, package, true));
  EXPECT_EQ(ReadIni(dir / L"second.ini", L"md5"), kAbcMd5);
  EXPECT_EQ(ReadIni(dir / L"second.ini", L"path"), package);

  // Upper case is not the same text; a wrong MD5 clears the record in the file.
  EXPECT_FALSE(second.StorePackageRecord(L"900150983CD24FB0D6963F7D28E17F72", package, true));
  EXPECT_EQ(second.RecordedMd5(), L"");
  EXPECT_EQ(ReadIni(dir / L"second.ini", L"md5"), L"");
  EXPECT_EQ(ReadIni(dir / L"second.ini", L"path"), L"");

  // A missing file is invalid.
  EXPECT_FALSE(second.StorePackageRecord(kAbcMd5, dir / L"missing.exe", true));
}

// The downloader records a package it has just hashed through a handle that keeps others from
// writing it: the record then takes its word for the digest (the file here cannot even be
// read), and every rule about the texts and the path still holds.
TEST(SettingsFile, CheckedRecordKeepsThePathRulesAndDoesNotReadTheFile) {
  TempFolder dir;
  const std::wstring ini = dir / L"config.ini";
  const std::wstring package = dir / L"pkg.exe";
  ASSERT_TRUE(WriteFileBytes(package, "abd"));  // not "abc": its digest is not kAbcMd5
  ASSERT_TRUE(::CreateDirectoryW((dir / L"sub").c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(dir / L"sub\\pkg.exe", "abc"));
  ASSERT_TRUE(WriteFileBytes(dir / L"notes.txt", "abc"));
  const HANDLE locked = ::CreateFileW(package.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  SettingsFile settings(ini);
  EXPECT_FALSE(settings.StorePackageRecord(kAbcMd5, package, true)) << "hashes the file";

  EXPECT_TRUE(settings.StoreCheckedPackageRecord(kAbcMd5, package, true));
  EXPECT_EQ(settings.RecordedMd5(), kAbcMd5);
  EXPECT_EQ(ReadIni(ini, L"md5"), kAbcMd5);
  EXPECT_EQ(ReadIni(ini, L"path"), package);

  struct Case {
    const wchar_t* name;
    std::wstring md5;
    std::wstring path;
  };
  const Case refused[] = {
      {L"outside the folder", kAbcMd5, dir / L"sub\\pkg.exe"},
      {L"no package name", kAbcMd5, dir / L"notes.txt"},
      {L"capitals", L"900150983CD24FB0D6963F7D28E17F72", package},
      {L"a dash", L"-", package},
      {L"too short", L"900150983cd24fb0d6963f7d28e17f7", package},
  };
  for (const Case& c : refused) {
    ASSERT_TRUE(settings.StoreCheckedPackageRecord(kAbcMd5, package, true));
    EXPECT_FALSE(settings.StoreCheckedPackageRecord(c.md5, c.path, true)) << c.name;
    EXPECT_EQ(settings.RecordedMd5(), L"") << c.name;
    EXPECT_EQ(ReadIni(ini, L"md5"), L"") << c.name;
    EXPECT_EQ(ReadIni(ini, L"path"), L"") << c.name;
  }
  // Empty texts change nothing.
  ASSERT_TRUE(settings.StoreCheckedPackageRecord(kAbcMd5, package, true));
  EXPECT_FALSE(settings.StoreCheckedPackageRecord(L"", package, true));
  EXPECT_FALSE(settings.StoreCheckedPackageRecord(kAbcMd5, L"", true));
  EXPECT_EQ(ReadIni(ini, L"md5"), kAbcMd5);
  ::CloseHandle(locked);
}

TEST(SettingsFile, CreationDropsAStaleRecordAndKeepsAValidOne) {
  TempFolder dir;
  const std::wstring ini = dir / L"config.ini";
  const std::wstring package = dir / L"pkg.exe";
  ASSERT_TRUE(WriteFileBytes(package, "abc"));
  {
    SettingsFile first(ini);
    ASSERT_TRUE(first.StorePackageRecord(kAbcMd5, package, true));
    first.Set("install", L"1");
  }
  {
    SettingsFile again(ini);  // a later run
    EXPECT_EQ(again.RecordedMd5(), kAbcMd5);
    EXPECT_EQ(again.RecordedPath(), package);
    EXPECT_EQ(ReadIni(ini, L"md5"), kAbcMd5);
  }
  ASSERT_TRUE(WriteFileBytes(package, "abd"));  // the package changed on disk
  {
    SettingsFile stale(ini);
    EXPECT_EQ(stale.RecordedMd5(), L"");
    EXPECT_EQ(ReadIni(ini, L"md5"), L"");
    EXPECT_EQ(ReadIni(ini, L"path"), L"");
    EXPECT_EQ(ReadIni(ini, L"install"), L"1");  // other keys stay
  }
  ASSERT_TRUE(WriteFileBytes(package, "abc"));
  {
    SettingsFile first(ini);
    ASSERT_TRUE(first.StorePackageRecord(kAbcMd5, package, true));
  }
  ASSERT_TRUE(::DeleteFileW(package.c_str()));  // the package was deleted
  SettingsFile deleted(ini);
  EXPECT_EQ(ReadIni(ini, L"md5"), L"");
  EXPECT_EQ(ReadIni(ini, L"path"), L"");
}

TEST(SettingsFile, DefaultPathIsUnderTheUserDataFolder) {
  const std::wstring path = SettingsFile::DefaultPath();
  const std::wstring tail = L"\\TavrinPkg\\tavrinorvik\\config.ini";
  ASSERT_GT(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
}

}  // namespace
}  // namespace tavrin
