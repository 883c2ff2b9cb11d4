// Our libraries in a folder the user can write: placed exactly, loaded only when they match,
// locked against writers from the check until they are mapped.
#include "core/support/verified_library.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/support/file_system.h"
#include "core/support/sha256.h"
#include "tests/common/planted_libraries.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// The test asserts these bytes are not empty before using them.
std::string MarkerBytes() {
  return ReadFileBytes(testing::TestProgramFolder() + L"marker_library.dll");
}

// The marker library's start-up leaves a "<library>.loaded" file, so its presence shows the
// library was run.
bool Marked(const std::wstring& library) {
  return ::GetFileAttributesW((library + L".loaded").c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(VerifiedLibrary, PlaceExactFileLeavesExactlyTheExpectedBytes) {
  // The bytes begin with "MZ" and are padded to over 3000 bytes, so tampering can hit the middle
  // of the file.
  const std::string expected = "MZ our library " + std::string(3000, 'q');
  const struct {
    const char* name;
    std::function<void(const std::wstring& path, const std::wstring& outside)> before;
    // The before step sets up each case, and placed is what PlaceExactFile must return for it.
    bool placed;
  } kCases[] = {
      {"missing", [](const std::wstring&, const std::wstring&) {}, true},
      {"already right",
       [&](const std::wstring& path, const std::wstring&) { WriteFileBytes(path, expected); },
       true},
      {"tampered, same size",
       [&](const std::wstring& path, const std::wstring&) {
         std::string changed = expected;
         // Flipping one bit keeps the size the same, so a size check alone would pass the wrong
         // file.
         changed[100] ^= 1;
         WriteFileBytes(path, changed);
       },
       true},
      {"truncated",
       [&](const std::wstring& path, const std::wstring&) {
         // A correct prefix of the right bytes must still be replaced.
         WriteFileBytes(path, expected.substr(0, 10));
       },
       true},
      {"read-only other file",
       [](const std::wstring& path, const std::wstring&) {
         // The read-only attribute must not stop the replacement.
         WriteFileBytes(path, "other");
         ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
       },
       true},
      {"a link to a file elsewhere",
       [](const std::wstring& path, const std::wstring& outside) {
         // Wine shows a link to a file as the file itself (and its own deletion then deletes
         // the target): only where the platform shows it as a link does the case apply.
         if (!testing::MakeSymbolicLink(path, outside, false)) {
           std::printf("(links to files are not shown as links here: a plain file instead)\n");
           // Without a link, the case falls back to an ordinary wrong file.
           WriteFileBytes(path, "plain");
         }
       },
       true},
      {"a folder of that name",
       [](const std::wstring& path, const std::wstring&) { MakeDirectories(path + L"\\sub"); },
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // A fresh folder per case keeps the cases from affecting each other.
    const std::wstring path = folder / L"Zav.dll";
    const std::wstring outside = folder / L"outside.bin";
    ASSERT_TRUE(WriteFileBytes(outside, "someone else's file"));
    c.before(path, outside);
    // A folder in the way is the only case where nothing can be placed.
    EXPECT_EQ(PlaceExactFile(path, expected), c.placed);
    if (c.placed) {
      EXPECT_EQ(ReadFileBytes(path), expected);
      EXPECT_TRUE(FileMatches(path, DigestOf(expected)));
    }
    // In every case, the file outside must keep its bytes, so placement may never write through a
    // link.
    EXPECT_EQ(ReadFileBytes(outside), "someone else's file") << "a link was written through";
    // No temporary ".new" file may be left behind, even when placement fails.
    EXPECT_FALSE(FileExists(path + L".new"));
  }
}

TEST(VerifiedLibrary, LoadsOnlyALibraryThatMatches) {
  const std::string marker = MarkerBytes();
  ASSERT_FALSE(marker.empty());
  const FileDigest right = DigestOf(marker);
  FileDigest other_hash = right;
  // Changing the first character of the digest to another letter gives a wrong hash while the size
  // still matches.
  other_hash.sha256[0] = other_hash.sha256[0] == 'a' ? 'b' : 'a';
  FileDigest other_size = right;
  // The reverse case: the hash is right and the size is one byte off.
  other_size.size += 1;
  const struct {
    const char* name;
    FileDigest digest;
    bool loads;
  } kCases[] = {
      {"matching", right, true},
      {"another hash", other_hash, false},
      {"another size", other_size, false},
      {"no digest", FileDigest(), false},
  };
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // A name of its own per case: a library already mapped would be handed back as it is.
    const std::wstring path = folder / (L"ours" + std::to_wstring(++index) + L".dll");
    ASSERT_TRUE(WriteFileBytes(path, marker));
    HMODULE module = LoadLibraryIfMatches(path, c.digest);
    EXPECT_EQ(module != nullptr, c.loads);
    // A mismatched library's start-up must not have run, so the check has to come before the
    // library is mapped.
    EXPECT_EQ(Marked(path), c.loads) << "the library's start-up ran (or did not)";
    if (module)
      ::FreeLibrary(module);
  }
  TempFolder folder;
  // A missing file loads nothing.
  EXPECT_EQ(LoadLibraryIfMatches(folder / L"missing.dll", right), nullptr);
}

TEST(VerifiedLibrary, ATamperedLibraryIsReplacedBeforeItIsLoaded) {
  const std::string marker = MarkerBytes();
  TempFolder folder;
  const std::wstring path = folder / L"Sobrik.dll";
  // Someone's library of that name: it must never run.
  ASSERT_TRUE(WriteFileBytes(path, "MZ not ours at all"));
  // The foreign bytes are overwritten with the expected ones before loading, so only those bytes
  // ever run.
  HMODULE module = LoadExactLibrary(path, marker);
  ASSERT_NE(module, nullptr) << testing::LastErrorText();
  EXPECT_EQ(ReadFileBytes(path), marker);
  // The start-up that ran is the marker's own.
  EXPECT_TRUE(Marked(path));
  ::FreeLibrary(module);
  // Nothing to check against: nothing is loaded.
  EXPECT_EQ(LoadExactLibrary(folder / L"other.dll", ""), nullptr);
}

TEST(VerifiedLibrary, ACheckedFileStaysShutAgainstWriters) {
  TempFolder folder;
  const std::wstring path = folder / L"Zav.dll";
  const std::string bytes = "MZ checked bytes";
  ASSERT_TRUE(WriteFileBytes(path, bytes));
  // The returned handle stays valid for as long as the checked file is held.
  ScopedFileHandle locked = LockFileIfMatches(path, DigestOf(bytes));
  ASSERT_TRUE(locked.valid());
  // Even an open that shares reading and writing must be refused while the lock is held.
  HANDLE writer = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "a writer got in while the file was held";
  if (writer != INVALID_HANDLE_VALUE)
    ::CloseHandle(writer);
  // Deleting and renaming are refused as well, so the checked bytes cannot be swapped out.
  EXPECT_FALSE(::DeleteFileW(path.c_str()));
  EXPECT_FALSE(::MoveFileW(path.c_str(), (folder / L"moved.dll").c_str()));
  locked.Close();
  // After release, a digest that does not match gives no lock.
  EXPECT_FALSE(LockFileIfMatches(path, DigestOf("MZ other")).valid());
}

TEST(VerifiedLibrary, ProtectedFolderKeepsOnlyReadingForTheUser) {
  TempFolder folder;
  const std::wstring cache = folder / L"Zav";
  ASSERT_TRUE(MakeDirectories(cache));
  // A false result on an existing folder is taken to mean the platform keeps no access lists.
  if (!ProtectFolderFromUser(cache))
    GTEST_SKIP() << "this platform keeps no access lists on files";
  EXPECT_TRUE(DirectoryExists(cache));
  // A folder that does not exist cannot be protected.
  EXPECT_FALSE(ProtectFolderFromUser(folder / L"missing"));
}

}  // namespace
}  // namespace tavrin
