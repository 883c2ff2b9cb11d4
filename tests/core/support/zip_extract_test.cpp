/*
 * Checks ExtractZip against archives built on the spot with minizip's writer. WriteZip packs named
 * entries, stored or deflated, into a file, and each test extracts into a temporary folder and
 * inspects what arrived. The cases cover exact contents for both methods, replacing a longer
 * existing file, stopping at an empty entry while keeping earlier files, refusing names that
 * escape the target, failing on missing or broken archives or a missing target folder, and
 * catching data whose CRC no longer matches.
 */
#include "core/support/zip_extract.h"

#include <windows.h>

#include <minizip/zip.h>  // before iowin32.h, which needs its types
#include <minizip/iowin32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/file_system.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

struct ZipEntrySpec {
  std::string name;
  std::string data;
  // False stores the entry uncompressed.
  bool deflate;
};

// Writes a zip archive with minizip's writer.
bool WriteZip(const std::wstring& path, const std::vector<ZipEntrySpec>& entries) {
  zlib_filefunc64_def io;
  // The wide-character Win32 file functions let the wchar_t path be passed to zipOpen2_64.
  fill_win32_filefunc64W(&io);
  zipFile zip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (!zip)
    return false;
  bool ok = true;
  for (const auto& e : entries) {
    zip_fileinfo info = {};
    ok = ok && zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                     e.deflate ? Z_DEFLATED : 0, e.deflate ? 9 : 0, 0) == ZIP_OK;
    // An empty entry gets no write call, only an open and a close.
    ok = ok && (e.data.empty() ||
                zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK);
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  // zipClose runs even after an earlier failure, so the file is always closed. Both results must
  // succeed.
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Fills the buffer with the top byte of each step of a linear congruential sequence seeded with
// 12345. The same size always gives the same bytes, so the CRC test can find them again in the
// archive.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

TEST(ExtractZip, StoredAndDeflatedEntriesArriveWhole) {
  TempFolder dir;
  const std::string big = Pattern(100000);             // not a multiple of the 2048-byte block
  const std::string text(70000, 'a');                   // compresses well
  ASSERT_TRUE(WriteZip(dir / L"a.zip", {{"stored.bin", big, false},
                                        {"deflated.txt", text, true},
                                        {"tiny.txt", "x", true},
                                        {"\xe4\xb8\xad.txt", "zh", false}}));
  ASSERT_TRUE(MakeDirectories(dir / L"out"));
  // The old file is longer than the new content, so an exact byte match proves it was truncated,
  // not just overwritten.
  ASSERT_TRUE(WriteFileBytes(dir / L"out\\stored.bin", "old content to be replaced, longer than x"));
  EXPECT_TRUE(ExtractZip(dir / L"a.zip", dir / L"out"));
  EXPECT_EQ(ReadFileBytes(dir / L"out\\stored.bin"), big);
  EXPECT_EQ(ReadFileBytes(dir / L"out\\deflated.txt"), text);
  EXPECT_EQ(ReadFileBytes(dir / L"out\\tiny.txt"), "x");
}

TEST(ExtractZip, EmptyEntryStopsWithFailureKeepingEarlierFiles) {
  TempFolder dir;
  ASSERT_TRUE(WriteZip(dir / L"z.zip", {{"first.txt", "1", true}, {"empty.txt", "", false},
                                        {"third.txt", "3", true}}));
  // An empty entry fails the whole extraction, and extraction stops there.
  EXPECT_FALSE(ExtractZip(dir / L"z.zip", dir.path()));
  EXPECT_EQ(ReadFileBytes(dir / L"first.txt"), "1");
  // Files before the empty entry stay, and nothing after it is written.
  EXPECT_FALSE(FileExists(dir / L"third.txt"));
}

TEST(ExtractZip, EntriesThatWouldLeaveTheFolderAreRefused) {
  TempFolder dir;
  const std::wstring target = dir / L"inner\\target";
  ASSERT_TRUE(MakeDirectories(target));
  // Names cover parent steps with either separator, rooted names, and drive paths both with and
  // without a separator.
  const char* names[] = {"../escaped.txt", "..\\escaped.txt", "a/../../escaped.txt",
                         "/escaped.txt", "\\escaped.txt", "C:\\tavrin-tests\\escaped.txt",
                         "C:escaped.txt"};
  for (const char* name : names) {
    // The archive is recreated on each pass, with a harmless entry before the bad one.
    ASSERT_TRUE(WriteZip(dir / L"t.zip", {{"ok.txt", "fine", false}, {name, "evil", false}}));
    EXPECT_FALSE(ExtractZip(dir / L"t.zip", target)) << name;
    EXPECT_FALSE(FileExists(dir / L"inner\\escaped.txt")) << name;
    EXPECT_FALSE(FileExists(dir / L"escaped.txt")) << name;
    EXPECT_FALSE(FileExists(L"C:\\tavrin-tests\\escaped.txt")) << name;
    EXPECT_FALSE(FileExists(L"C:\\escaped.txt")) << name;
    // The entry extracted before the refused one is kept.
    EXPECT_EQ(ReadFileBytes(target + L"\\ok.txt"), "fine") << name;
  }
}

TEST(ExtractZip, MissingOrBrokenArchivesFail) {
  TempFolder dir;
  EXPECT_FALSE(ExtractZip(dir / L"none.zip", dir.path()));
  // A valid signature followed by junk must still fail.
  ASSERT_TRUE(testing::WriteFileBytes(dir / L"junk.zip", "PK\x03\x04 not really a zip"));
  EXPECT_FALSE(ExtractZip(dir / L"junk.zip", dir.path()));
  // A target folder that does not exist: the entry cannot be created.
  ASSERT_TRUE(WriteZip(dir / L"a.zip", {{"f.txt", "x", false}}));
  EXPECT_FALSE(ExtractZip(dir / L"a.zip", dir / L"no\\such\\folder"));
}

TEST(ExtractZip, CorruptedDataFailsTheCrcCheck) {
  TempFolder dir;
  const std::string data = Pattern(5000);
  ASSERT_TRUE(WriteZip(dir / L"c.zip", {{"data.bin", data, false}}));
  std::string bytes = ReadFileBytes(dir / L"c.zip");
  // Stored data appears verbatim in the archive, so its first 64 bytes locate the payload.
  const auto at = bytes.find(data.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  // Only the CRC can reveal this change, because sizes and headers are left intact.
  bytes[at + 100] ^= 0x55;  // flip stored bytes, keep the structure
  ASSERT_TRUE(testing::WriteFileBytes(dir / L"c.zip", bytes));
  ASSERT_TRUE(MakeDirectories(dir / L"out"));
  EXPECT_FALSE(ExtractZip(dir / L"c.zip", dir / L"out"));
}

}  // namespace
}  // namespace tavrin
