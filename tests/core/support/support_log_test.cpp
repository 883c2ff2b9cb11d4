// The support log under Wine: its lines, the previous run's file, its bound on a long run, and
// the folder an unelevated user can write (a planted link or folder under the log's name never
// makes the log write into another file).
#include "core/support/support_log.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/plain_file.h"
#include "core/support/support_log_format.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

class SupportLogTest : public ::testing::Test {
 protected:
  void TearDown() override { StopSupportLog(); }
  std::wstring Log() const { return dir_ / L"TavrinOrvikSetup.log"; }
  std::wstring Previous() const { return dir_ / L"TavrinOrvikSetup.1.log"; }
  TempFolder dir_;
};

TEST_F(SupportLogTest, OneLinePerStepWithTimeThreadAndPart) {
  ASSERT_TRUE(StartSupportLog(dir_.path()));
  EXPECT_EQ(SupportLogPath(), Log());
  SupportLog("download", "segment %d attempt %d: %s", 1, 2, "GET");
  SupportLog("page", "line\r\nbreak and \xff byte");
  StopSupportLog();
  EXPECT_TRUE(SupportLogPath().empty());
  const std::vector<std::string> lines = Lines(ReadFileBytes(Log()));
  ASSERT_EQ(lines.size(), 2u);
  const std::string thread = "[" + std::to_string(::GetCurrentThreadId()) + "] ";
  // "YYYY-MM-DD HH:MM:SS.mmm [thread] part     message"
  EXPECT_EQ(lines[0].size() > 24 && lines[0][4] == '-' && lines[0][10] == ' ' &&
                lines[0][19] == '.',
            true)
      << lines[0];
  EXPECT_NE(lines[0].find(thread + "download segment 1 attempt 2: GET"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(thread + "page     line  break and ? byte"), std::string::npos)
      << lines[1];
}

TEST_F(SupportLogTest, ThePreviousRunIsKeptAsTheFirstOldFile) {
  ASSERT_TRUE(WriteFileBytes(Previous(), "older run\r\n"));
  ASSERT_TRUE(StartSupportLog(dir_.path()));
  SupportLog("start", "first run");
  StopSupportLog();
  ASSERT_TRUE(StartSupportLog(dir_.path()));
  SupportLog("start", "second run");
  StopSupportLog();
  EXPECT_NE(ReadFileBytes(Log()).find("second run"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Log()).find("first run"), std::string::npos);
  EXPECT_NE(ReadFileBytes(Previous()).find("first run"), std::string::npos);
}

// A long run: each file stays within 1 MiB, and the fresh file starts with the run's first
// lines so that the start-up facts are never lost.
TEST_F(SupportLogTest, ALongRunStaysWithinItsBound) {
  ASSERT_TRUE(StartSupportLog(dir_.path()));
  SupportLog("start", "installer 1.0.0.1, the start-up facts");
  const std::string filler(300, 'x');
  for (int i = 0; i < 12000; ++i) {  // about 4 MiB of lines
    SupportLog("transfer", "line %d %s", i, filler.c_str());
    if (i % 1000 == 999)
      ::Sleep(300);  // lets the writer keep up, as a real run would
  }
  SupportLog("start", "exit");
  StopSupportLog();
  const std::string log = ReadFileBytes(Log());
  const std::string previous = ReadFileBytes(Previous());
  EXPECT_LE(log.size(), kSupportLogLimit);
  EXPECT_LE(previous.size(), kSupportLogLimit);
  EXPECT_GT(previous.size(), kSupportLogLimit - 1000);
  const std::vector<std::string> lines = Lines(log);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].find("the start-up facts"), std::string::npos);
  EXPECT_NE(lines.back().find("exit"), std::string::npos);
}

// A burst far beyond the queue's room drops lines (and says so) instead of growing without end
// or blocking the caller.
TEST_F(SupportLogTest, ABurstBeyondTheQueueIsCountedNotBlocking) {
  ASSERT_TRUE(StartSupportLog(dir_.path()));
  for (int i = 0; i < 50000; ++i)
    SupportLog("transfer", "burst %d", i);
  StopSupportLog();
  const std::string log = ReadFileBytes(Log());
  EXPECT_LE(log.size(), kSupportLogLimit);
  EXPECT_NE(log.find("burst 0"), std::string::npos);
}

// Someone who can write the temporary folder plants a hard link to a file that only an
// administrator may change, under the log's name or the old log's name: the file keeps its
// bytes, and the log is a new file of its own.
TEST_F(SupportLogTest, APlantedHardLinkNeverLeadsTheLogIntoAnotherFile) {
  const std::wstring victim = dir_ / L"victim.ini";
  const std::string original = "[do not touch]\r\n";
  ASSERT_TRUE(WriteFileBytes(victim, original));
  for (const std::wstring& name : {Log(), Previous()}) {
    SCOPED_TRACE(testing::Narrow(name));
    ::DeleteFileW(Log().c_str());
    ::DeleteFileW(Previous().c_str());
    ASSERT_TRUE(::CreateHardLinkW(name.c_str(), victim.c_str(), nullptr))
        << testing::LastErrorText();
    ASSERT_TRUE(StartSupportLog(dir_.path()));
    SupportLog("start", "planted");
    StopSupportLog();
    ASSERT_TRUE(StartSupportLog(dir_.path()));  // the old log's name is replaced, not written
    SupportLog("start", "again");
    StopSupportLog();
    EXPECT_EQ(ReadFileBytes(victim), original);
    EXPECT_NE(ReadFileBytes(Log()).find("again"), std::string::npos);
  }
}

// Folders under both names (the old one not empty, so nothing can replace it): there is no
// log, logging goes on harmlessly, and what was there stays.
TEST_F(SupportLogTest, ANameThatCannotBeFreedMeansNoLog) {
  ASSERT_TRUE(::CreateDirectoryW(Previous().c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(Previous() + L"\\kept.txt", "kept"));
  ASSERT_TRUE(::CreateDirectoryW(Log().c_str(), nullptr));
  EXPECT_FALSE(StartSupportLog(dir_.path()));
  SupportLog("start", "nowhere to go");
  StopSupportLog();
  EXPECT_NE(::GetFileAttributesW(Log().c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(ReadFileBytes(Previous() + L"\\kept.txt"), "kept");
  EXPECT_FALSE(StartSupportLog(dir_ / L"missing"));
}

TEST(PlainFile, RefusesLinksAndFilesWithAnotherName) {
  TempFolder dir;
  const std::wstring victim = dir / L"victim.bin";
  ASSERT_TRUE(WriteFileBytes(victim, "victim"));
  const std::wstring link = dir / L"link.bin";
  ASSERT_TRUE(::CreateHardLinkW(link.c_str(), victim.c_str(), nullptr));
  EXPECT_FALSE(OpenPlainFileForWriting(link, false));
  EXPECT_FALSE(OpenPlainFileForWriting(victim, true));  // exists: never opened when new wanted
  std::string bytes;
  EXPECT_FALSE(ReadPlainFile(link, 100, &bytes));
  EXPECT_EQ(PlainFileSize(link), -1);
  EXPECT_FALSE(OpenPlainFileForWriting(dir.path(), false));  // a folder
  const std::wstring plain = dir / L"plain.bin";
  {
    ScopedFileHandle file = OpenPlainFileForWriting(plain, true);
    ASSERT_TRUE(file);
    EXPECT_TRUE(RewritePlainFile(file.get(), "longer text"));
    EXPECT_TRUE(RewritePlainFile(file.get(), "short"));
  }
  EXPECT_TRUE(ReadPlainFile(plain, 100, &bytes));
  EXPECT_EQ(bytes, "short");
  EXPECT_FALSE(ReadPlainFile(plain, 4, &bytes));  // beyond the limit
  EXPECT_EQ(PlainFileSize(plain), 5);
  EXPECT_EQ(ReadFileBytes(victim), "victim");
}

}  // namespace
}  // namespace tavrin
