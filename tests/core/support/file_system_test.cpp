#include "core/support/file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/support/text_util.h"
#include "tests/common/planted_libraries.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::TempFolder;
using testing::WriteFileBytes;

TEST(FileSystem, ExistsTellsFilesFromFolders) {
  TempFolder dir;
  ASSERT_TRUE(WriteFileBytes(dir / L"f.txt", "x"));
  EXPECT_TRUE(FileExists(dir / L"f.txt"));
  EXPECT_FALSE(DirectoryExists(dir / L"f.txt"));
  EXPECT_TRUE(DirectoryExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir / L"none"));
  EXPECT_FALSE(DirectoryExists(dir / L"none\\deeper"));
  EXPECT_FALSE(DirectoryExists(L""));
  EXPECT_FALSE(DirectoryExists(L"C:\\a|b"));
}

TEST(FileSystem, MakeDirectoriesBuildsNestedFolders) {
  TempFolder dir;
  EXPECT_TRUE(MakeDirectories(dir / L"a\\b\\c"));
  EXPECT_TRUE(DirectoryExists(dir / L"a\\b"));
  EXPECT_TRUE(DirectoryExists(dir / L"a\\b\\c"));
  EXPECT_TRUE(MakeDirectories(dir / L"a\\b\\c"));  // existing folders are passed over
  EXPECT_TRUE(MakeDirectories(dir / L"x/y\\z/"));   // both separators
  EXPECT_TRUE(DirectoryExists(dir / L"x\\y\\z"));
  EXPECT_FALSE(MakeDirectories(L"Q:\\x"));  // no such drive
  EXPECT_FALSE(MakeDirectories(L""));
  ASSERT_TRUE(WriteFileBytes(dir / L"file", "x"));
  EXPECT_FALSE(MakeDirectories(dir / L"file\\sub"));  // a file is in the way
}

// Roaming application data on a server share and literal paths: the root ("\\server\share",
// "\\?\C:", "\\?\UNC\server\share") is kept whole. The test fixture maps the share
// \\tavrinhost\share to a folder of the build.
TEST(FileSystem, MakeDirectoriesUnderSharesAndLiteralRoots) {
  const std::wstring share = L"\\\\tavrinhost\\share";
  ASSERT_TRUE(DirectoryExists(share)) << "the test fixture provides the share";
  TempFolder dir;
  const std::wstring unique = L"md-" + std::to_wstring(::GetCurrentProcessId());
  struct Case {
    std::wstring path;   // handed to MakeDirectories
    std::wstring check;  // where the last folder must appear
  };
  const Case cases[] = {
      {share + L"\\" + unique + L"\\Roaming\\TavrinPkg\\tavrinorvik\\",
       share + L"\\" + unique + L"\\Roaming\\TavrinPkg\\tavrinorvik"},
      {share + L"/" + unique + L"/mixed/sep", share + L"\\" + unique + L"\\mixed\\sep"},
      {L"\\\\?\\UNC\\tavrinhost\\share\\" + unique + L"\\lit\\deep",
       share + L"\\" + unique + L"\\lit\\deep"},
      {L"\\\\?\\" + dir.path() + L"\\q\\r", dir / L"q\\r"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(MakeDirectories(c.path)) << c.path;
    EXPECT_TRUE(DirectoryExists(c.check)) << c.check;
  }
  EXPECT_FALSE(MakeDirectories(L"\\\\tavrinhost\\"));  // no share name: no root
  EXPECT_FALSE(MakeDirectories(L"\\\\?\\UNC\\tavrinhost"));
  DeleteTree(share + L"\\" + unique);
}

TEST(FileSystem, ListFolderSkipsDotEntries) {
  TempFolder dir;
  ASSERT_TRUE(MakeDirectories(dir / L"sub"));
  ASSERT_TRUE(WriteFileBytes(dir / L"one.txt", "1"));
  auto entries = ListFolder(dir.path());
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, L"one.txt");
  EXPECT_FALSE(entries[0].is_folder);
  EXPECT_EQ(entries[1].name, L"sub");
  EXPECT_TRUE(entries[1].is_folder);
  EXPECT_TRUE(ListFolder(dir / L"none").empty());
  EXPECT_TRUE(ListFolder(L"").empty());
}

TEST(FileSystem, DeleteTreeRemovesEverything) {
  TempFolder dir;
  const std::wstring root = dir / L"tree";
  ASSERT_TRUE(MakeDirectories(root + L"\\a\\b\\c"));
  ASSERT_TRUE(MakeDirectories(root + L"\\empty"));
  ASSERT_TRUE(WriteFileBytes(root + L"\\top.txt", "t"));
  ASSERT_TRUE(WriteFileBytes(root + L"\\a\\b\\deep.bin", std::string(5000, 'z')));
  ASSERT_WIN32(::SetFileAttributesW((root + L"\\top.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(DeleteTree(root));
  EXPECT_FALSE(DirectoryExists(root));

  ASSERT_TRUE(WriteFileBytes(dir / L"lone.txt", "x"));
  EXPECT_TRUE(DeleteTree(dir / L"lone.txt"));  // a file is deleted
  EXPECT_FALSE(FileExists(dir / L"lone.txt"));
  EXPECT_FALSE(DeleteTree(L""));
  EXPECT_TRUE(DeleteTree(dir / L"never-there"));  // nothing to list, not a folder: true
}

TEST(FileSystem, DeleteTreeNeverReachesThroughALink) {
  TempFolder dir;
  const std::wstring outside = dir / L"outside";
  ASSERT_TRUE(MakeDirectories(outside + L"\\sub"));
  ASSERT_TRUE(WriteFileBytes(outside + L"\\keep.txt", "keep"));
  ASSERT_TRUE(WriteFileBytes(outside + L"\\sub\\deep.txt", "deep"));
  const std::wstring tree = dir / L"TavrinPkg_1";
  ASSERT_TRUE(MakeDirectories(tree + L"\\a"));
  ASSERT_TRUE(WriteFileBytes(tree + L"\\a\\skin.png", "png"));
  // A link at the top of the tree, one deeper down, and the path asked for being a link itself.
  if (!testing::MakeSymbolicLink(tree + L"\\j", outside, true))
    GTEST_SKIP() << "links cannot be made here";
  ASSERT_TRUE(testing::MakeSymbolicLink(tree + L"\\a\\j2", outside + L"\\sub", true));
  ASSERT_TRUE(testing::MakeSymbolicLink(dir / L"toplink", outside, true));

  DeleteTree(tree);
  DeleteTree(dir / L"toplink");
  EXPECT_EQ(testing::ReadFileBytes(outside + L"\\keep.txt"), "keep");
  EXPECT_EQ(testing::ReadFileBytes(outside + L"\\sub\\deep.txt"), "deep");
  EXPECT_FALSE(FileExists(tree + L"\\a\\skin.png")) << "the tree's own files still go";
  // Whatever stays (Wine cannot remove a host link) is a link or a folder still holding one; no
  // file of the tree stays, and nothing behind a link was reached.
  std::function<void(const std::wstring&)> expect_only_links = [&](const std::wstring& folder) {
    for (const auto& entry : ListFolder(folder)) {
      if (entry.is_link)
        continue;
      EXPECT_TRUE(entry.is_folder) << testing::Narrow(entry.name);
      if (entry.is_folder)
        expect_only_links(folder + L"\\" + entry.name);
    }
  };
  expect_only_links(tree);
}

TEST(FileSystem, FileSizeOfFilesAndMissingPaths) {
  TempFolder dir;
  ASSERT_TRUE(WriteFileBytes(dir / L"s.bin", std::string(12345, 'a')));
  EXPECT_EQ(GetFileSize64(dir / L"s.bin"), 12345);
  EXPECT_EQ(GetFileSize64(dir / L"missing.bin"), 0);
  EXPECT_EQ(GetFileSize64(L""), 0);
}

TEST(FileSystem, FreeSpaceOnlyForFixedAndRemovableDrives) {
  // The test prefix has C: (fixed), D: (typed as a CD-ROM) and E: (a small fixed drive).
  EXPECT_GT(GetFreeSpace(L"C:\\Program Files"), 0);
  EXPECT_GT(GetFreeSpace(L"C:"), 0);
  EXPECT_EQ(GetFreeSpace(L"D:\\anything"), 0);
  const int64_t small = GetFreeSpace(L"E:\\x\\y");
  EXPECT_GT(small, 0);
  EXPECT_EQ(GetFreeSpace(L"Q:\\"), 0);   // no such drive
  EXPECT_EQ(GetFreeSpace(L""), 0);
  EXPECT_EQ(GetFreeSpace(L"\\\\"), 0);
}

TEST(FileSystem, FileNamePartIsTheLastComponent) {
  EXPECT_EQ(FileNamePart(L"C:\\a\\b\\setup_x.exe"), L"setup_x.exe");
  EXPECT_EQ(FileNamePart(L"C:/a/b.txt"), L"b.txt");
  EXPECT_EQ(FileNamePart(L""), L"");
}

}  // namespace
}  // namespace tavrin
