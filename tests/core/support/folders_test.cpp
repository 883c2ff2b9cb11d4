#include "core/support/folders.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "core/support/file_system.h"
#include "core/support/text_util.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

TEST(Folders, UserDataFolderIsRoamingAppDataTavrinPkg) {
  wchar_t appdata[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appdata)));
  const std::wstring folder = GetUserDataFolder();
  EXPECT_EQ(folder, EnsureTrailingSeparator(appdata) + L"TavrinPkg\\");
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_EQ(GetUserDataFolder(), folder);  // cached
}

TEST(Folders, RoomiestRootIsTheWritableDriveWithMostFreeSpace) {
  const std::wstring root = FindRoomiestRoot();
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), L'\\');
  // The prefix has C: (the big disk), D: (CD-ROM: 0) and E: (64 MiB): C: must win.
  EXPECT_EQ(root, L"C:\\");
  EXPECT_GT(GetFreeSpace(root), GetFreeSpace(L"E:\\"));
  EXPECT_FALSE(DirectoryExists(root + L"TavrinPkg"));  // the probe folder was removed
}

TEST(Folders, RoomiestRootKeepsAFolderThatWasAlreadyThere) {
  ASSERT_TRUE(MakeDirectories(L"C:\\TavrinPkg\\keep"));
  ASSERT_TRUE(testing::WriteFileBytes(L"C:\\TavrinPkg\\keep\\mine.txt", "user data"));
  const std::wstring root = FindRoomiestRoot();
  EXPECT_TRUE(FileExists(L"C:\\TavrinPkg\\keep\\mine.txt"));
  EXPECT_NE(root, L"C:\\");  // unproven as writable: the next drive with room wins
  EXPECT_FALSE(root.empty());
  DeleteTree(L"C:\\TavrinPkg");
}

TEST(Folders, WorkFolderIsMadeBeforeMainAndUniquePerProcess) {
  const std::wstring work = GetWorkFolder();
  ASSERT_FALSE(work.empty());
  EXPECT_TRUE(DirectoryExists(work));
  EXPECT_EQ(work.back(), L'\\');
  const std::wstring expected_prefix = L"C:\\TavrinPkg_";
  ASSERT_EQ(work.compare(0, expected_prefix.size(), expected_prefix), 0) << testing::Narrow(work);
  const std::wstring suffix = L"_" + FormatInt64W(::GetCurrentProcessId()) + L"\\";
  ASSERT_GT(work.size(), suffix.size());
  EXPECT_EQ(work.substr(work.size() - suffix.size()), suffix);
  const int64_t stamp = ParseInt64(work.substr(expected_prefix.size()));
  const int64_t now = static_cast<int64_t>(time(nullptr));
  EXPECT_LE(stamp, now);
  EXPECT_GT(stamp, now - 3600);
}

}  // namespace
}  // namespace tavrin
