/*
 * Tests CFileStream against real files in a temporary folder. It covers opening in each mode, the
 * Failure text raised when an open fails, and the sharing one open grants to a second. It also
 * covers read, write and seek return codes, length changes, positions past 32 bits, and the
 * conversion of file times to Unix seconds. FailureText runs only the constructor and turns a
 * raised Failure into its text, so an empty text means the open succeeded.
 */
#include "core/support/file_stream.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/support/failure.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// The stream is destroyed at the end of the try block, so each call leaves the file closed before
// the next open.
std::string FailureText(const std::wstring& path, uint16_t mode) {
  try {
    CFileStream stream(path, mode);
  } catch (const Failure& failure) {
    return failure.what();
  }
  return "";
}

TEST(CFileStream, OpenFailuresRaiseTheirTexts) {
  TempFolder dir;
  // Here the empty-name text comes only with kStreamCreate. With mode 0x00 an empty name reaches
  // the open and fails there.
  EXPECT_EQ(FailureText(L"", kStreamCreate), "filename can't be empty");
  EXPECT_EQ(FailureText(dir / L"missing\\x.bin", kStreamCreate), "OstrelFileCreate failed");
  EXPECT_EQ(FailureText(dir / L"missing.bin", kStreamReadShared), "OstrelFileOpen failed");
  EXPECT_EQ(FailureText(L"", 0x00), "OstrelFileOpen failed");
}

TEST(CFileStream, ModesOutsideTheTableGiveAStreamWithoutFile) {
  TempFolder dir;
  ASSERT_TRUE(WriteFileBytes(dir / L"a.bin", "hello"));
  // None of these modes opens the file, yet the constructor raises nothing. Every call then
  // reports failure: Read returns 0, while Write, GetPosition and GetLength return -1. The file
  // keeps its bytes.
  for (uint16_t mode : {uint16_t{0x23}, uint16_t{0x03}, uint16_t{0x50}, uint16_t{0xF0}}) {
    CFileStream stream(dir / L"a.bin", mode);  // raises nothing
    EXPECT_FALSE(stream.IsOpen()) << mode;
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), 0) << mode;
    EXPECT_EQ(stream.Write("x", 1), -1) << mode;
    EXPECT_EQ(stream.GetPosition(), -1) << mode;
    EXPECT_EQ(stream.GetLength(), -1) << mode;
    int64_t c, a, w;
    EXPECT_FALSE(stream.GetTimes(&c, &a, &w)) << mode;
  }
  EXPECT_EQ(ReadFileBytes(dir / L"a.bin"), "hello");
}

TEST(CFileStream, SharingBitsDecideWhoElseMayOpen) {
  TempFolder dir;
  const std::wstring path = dir / L"s.bin";
  ASSERT_TRUE(WriteFileBytes(path, "data"));
  struct Case {
    uint16_t first, second;
    bool second_opens;
  };
  // The second open succeeds when its access is shared by the first and the first's access is
  // shared by the second.
  const Case cases[] = {
      {0x00, 0x40, false},  // read, no sharing
      {0x10, 0x40, false},  // sharing code 1 also means none
      {0x20, 0x40, true},   // shared for reading
      {0x20, 0x41, false},  // ... but not for writing
      {0x31, 0x41, true},   // shared for writing
      {0x31, 0x40, false},
      {0x40, 0x42, true},   // shared for both
      {0x42, 0x20, false},  // the second does not share writing with the first's writes
  };
  // The first stream stays open for the whole iteration, so the second open meets its sharing. In
  // these cases the low digit of a mode picks the access and the high digit the sharing, as the
  // row comments name them.
  for (const auto& c : cases) {
    CFileStream first(path, c.first);
    ASSERT_TRUE(first.IsOpen());
    const bool opened = FailureText(path, c.second).empty();
    EXPECT_EQ(opened, c.second_opens) << std::hex << c.first << " then " << c.second;
  }
}

TEST(CFileStream, ReadWriteSeekAndEndOfFile) {
  TempFolder dir;
  CFileStream stream(dir / L"rw.bin", kStreamCreate);
  ASSERT_TRUE(stream.IsOpen());
  // A null buffer or a zero count writes nothing and returns 0, not -1.
  EXPECT_EQ(stream.Write(nullptr, 3), 0);
  EXPECT_EQ(stream.Write("abc", 0), 0);
  EXPECT_EQ(stream.Write("abcdef", 6), 6);
  EXPECT_EQ(stream.GetPosition(), 6);
  char buffer[8] = {};
  // A read at the end returns -1 and sets end-of-file. A null-buffer read, by contrast, returns 0.
  EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), -1);  // at the end
  EXPECT_TRUE(stream.IsEof());
  // Origins 0, 1 and 2 count from the start, the current position and the end. -4 from the end of
  // 6 bytes gives 2; after reading 3 bytes the position is 5, so Seek(1, 1) gives 6.
  EXPECT_EQ(stream.Seek(-4, 2), 2);
  EXPECT_FALSE(stream.IsEof());
  EXPECT_EQ(stream.Read(nullptr, 4), 0);
  EXPECT_EQ(stream.Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "cde");
  EXPECT_EQ(stream.Seek(1, 1), 6);
  EXPECT_EQ(stream.Seek(0, 3), -1);  // unknown origin
  EXPECT_EQ(stream.SeekTo(1), 1);
  EXPECT_EQ(stream.GetLength(), 6);
  EXPECT_EQ(stream.GetPosition(), 1);  // GetLength seeks back
  EXPECT_EQ(stream.Seek(-10, 0), -1);  // before the start
  stream.Read(buffer, 8);
  stream.Read(buffer, 8);
  EXPECT_TRUE(stream.IsEof());
  // A successful write clears the end-of-file flag set by the two reads above.
  EXPECT_EQ(stream.Write("g", 1), 1);  // clears end-of-file
  EXPECT_FALSE(stream.IsEof());
}

TEST(CFileStream, SetLengthTruncatesExtendsAndRewinds) {
  TempFolder dir;
  const std::wstring path = dir / L"len.bin";
  {
    CFileStream stream(path, kStreamCreate);
    stream.Write("0123456789", 10);
    // Setting the length rewinds to position 0 whether it cuts the file or grows it, and a
    // negative length is refused.
    EXPECT_TRUE(stream.SetLength(4));
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.GetLength(), 4);
    EXPECT_TRUE(stream.SetLength(1 << 20));  // extends with zeros
    EXPECT_EQ(stream.GetLength(), 1 << 20);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_FALSE(stream.SetLength(-5));
  }
  // Once the stream is closed, the file holds 1 << 20 = 1048576 bytes: the four kept bytes, then
  // zeros from the extension.
  const std::string bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), size_t{1} << 20);
  EXPECT_EQ(bytes.substr(0, 4), "0123");
  EXPECT_EQ(bytes[5], '\0');
}

TEST(CFileStream, PositionsBeyondFourGigabytesAreSixtyFourBit) {
  TempFolder dir;
  CFileStream stream(dir / L"big.bin", kStreamCreate);
  // 5 << 30 plus 7 is 5368709127, past 2^32 = 4294967296, so a 32-bit position could not hold it.
  const int64_t beyond = (int64_t{5} << 30) + 7;
  EXPECT_EQ(stream.SeekTo(beyond), beyond);
  EXPECT_EQ(stream.GetPosition(), beyond);
}

FILETIME UnixTenthsOfMicrosecondsToFileTime(int64_t unix_100ns) {
  ULARGE_INTEGER v;
  // Adds the offset between the Unix and FILETIME epochs in 100-nanosecond units, then splits the
  // sum into the two 32-bit halves of a FILETIME.
  v.QuadPart = static_cast<ULONGLONG>(unix_100ns + 116444736000000000LL);
  FILETIME ft;
  ft.dwLowDateTime = v.LowPart;
  ft.dwHighDateTime = v.HighPart;
  return ft;
}

TEST(CFileStream, FileTimesConvertToTruncatedUnixSeconds) {
  struct Case {
    int64_t unix_100ns;
    int64_t seconds;
  };
  const Case cases[] = {
      {0, 0},
      {1609459200LL * 10000000, 1609459200},
      {1609459300LL * 10000000 + 9999999, 1609459300},  // truncated, not rounded
      {5000000000LL * 10000000, 5000000000LL},          // beyond 2038
      {-10000000, -1},                                   // before 1970
  };
  // 10000000 units of 100 ns make one second. 9999999 extra units still give the same second, and
  // -10000000 is exactly one second before 1970, so it gives -1.
  for (const auto& c : cases)
    EXPECT_EQ(FileTimeToUnixSeconds(UnixTenthsOfMicrosecondsToFileTime(c.unix_100ns)), c.seconds);
}

TEST(CFileStream, GetTimesReadsTheFilesTimes) {
  TempFolder dir;
  const std::wstring path = dir / L"t.bin";
  ASSERT_TRUE(WriteFileBytes(path, "x"));
  {
    HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Only the last-write time: Linux file systems under Wine keep no settable creation time.
    const FILETIME written = UnixTenthsOfMicrosecondsToFileTime(1609459300LL * 10000000 + 9000000);
    // The write time carries 0.9 s beyond a whole second; the conversion drops it, giving
    // 1609459300.
    ASSERT_WIN32(::SetFileTime(h, nullptr, nullptr, &written));
    ::CloseHandle(h);
  }
  CFileStream stream(path, kStreamReadShared);
  int64_t creation = 0, access = 0, write = 0;
  ASSERT_TRUE(stream.GetTimes(&creation, &access, &write));
  EXPECT_EQ(write, 1609459300);
  // Creation and access times were not set here, so only a positive value is required.
  EXPECT_GT(creation, 0);
  EXPECT_GT(access, 0);
}

}  // namespace
}  // namespace tavrin
