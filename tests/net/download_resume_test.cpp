// A download that survives the end of the installer: the downloader against the local services'
// CDN role, with the resume record that it keeps beside the partial package. A stopped download
// continues from its record on the next run; every case that must not trust the record (another
// package, changed validators, a corrupt or hostile record, a missing partial file) starts over;
// and whatever happens the package that comes out has the gateway's MD5.
#include "net/downloader.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/store/settings_file.h"
#include "core/support/text_convert.h"
#include "net/resume_record.h"
#include "telemetry/md5.h"
#include "tests/common/win_test_util.h"
#include "tests/net/cdn_request_log.h"
#include "tests/net/download_fakes.h"
#include "tests/net/downloader_test_support.h"
#include "tests/net/net_test_support.h"
#include "tests/net/range_server.h"

namespace tavrin {
namespace {

using testing::FakeAppInfo;
using testing::FakePkgInfo;
using testing::PollUntilSettled;
using testing::ReadGeneral;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

const std::wstring kState = L"C:\\build\\local-services\\cdn_services\\";
const std::string kUrl = "http://127.20.0.3/pkg/r.exe";
const std::wstring kPackageName = L"TavrinOrvik_resume.exe";
const std::wstring kRecordName = kPackageName + L".resume";
constexpr int64_t kSize = 8 * 1048576 + 4321;
constexpr int64_t kHalf = kSize / 2;
constexpr int kSlowRate = 262144;  // bytes per second and connection
const char kEtag[] = "\"pkg-v1\"";
const char kLastModified[] = "Sat, 12 Dec 2026 10:00:00 GMT";

using Request = testing::CdnRequest;

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<Request> CdnRequests(size_t from) {
  return testing::ReadCdnRequests(kState, from);
}

// The count once the CDN has logged every connection that was open (it logs a request when its
// answer ends, so a connection the client dropped shows up a little later).
size_t CdnRequestCount() {
  size_t count = CdnRequests(0).size();
  for (int quiet = 0; quiet < 10;) {
    ::Sleep(100);
    const size_t now = CdnRequests(0).size();
    quiet = now == count ? quiet + 1 : 0;
    count = now;
  }
  return count;
}

// The first bytes of the GET requests from log line `from` on, in order.
std::vector<int64_t> GetFirsts(size_t from) {
  std::vector<int64_t> firsts;
  for (const Request& r : CdnRequests(from)) {
    if (r.method == "GET")
      firsts.push_back(r.first);
  }
  std::sort(firsts.begin(), firsts.end());
  return firsts;
}

struct Served {
  std::string file = "resume_pkg.bin";
  std::string etag = kEtag;
  std::string last_modified = kLastModified;
  int rate = 0;  // 0: no cap
};

void SetScenario(const Served& served) {
  std::string file = "{\"file\": \"" + served.file + "\", \"disposition\": \"attachment; "
                     "filename=\\\"" + WideToUtf8(kPackageName) + "\\\"\"";
  if (!served.etag.empty())
    file += ", \"etag\": \"" + std::string(served.etag == kEtag ? "\\\"pkg-v1\\\"" : "\\\"pkg-v2\\\"") + "\"";
  if (!served.last_modified.empty())
    file += ", \"last_modified\": \"" + served.last_modified + "\"";
  file += "}";
  std::string rules = "[]";
  if (served.rate > 0)
    rules = "[{\"match\": {\"method\": \"GET\"}, \"rate\": " + std::to_string(served.rate) + "}]";
  WriteFileBytes(kState + L"cdn_scenario.json.tmp",
             "{\"files\": {\"/pkg/r.exe\": " + file + "}, \"rules\": " + rules + "}");
  ::MoveFileExW((kState + L"cdn_scenario.json.tmp").c_str(), (kState + L"cdn_scenario.json").c_str(),
                MOVEFILE_REPLACE_EXISTING);
}

struct ReleaseDownloader {
  void operator()(CDownloader* d) const { d->Release(); }
};
using DownloaderPtr = std::unique_ptr<CDownloader, ReleaseDownloader>;

class DownloadResumeTest : public testing::NetTest {
 public:
  std::wstring PackagePath() const { return folder_ + kPackageName; }

 protected:
  static void SetUpTestSuite() {
    package_ = testing::Package(static_cast<size_t>(kSize));
    other_ = package_;
    for (size_t i = 0; i < other_.size(); i += 4096)
      other_[i] = static_cast<char>(other_[i] ^ 0x5a);
    WriteFileBytes(kState + L"resume_pkg.bin", package_);
    WriteFileBytes(kState + L"resume_other.bin", other_);
  }

  void SetUp() override {
    testing::NetTest::SetUp();
    folder_ = testing::FreshTestFolder(L"download_resume");
    settings_ = std::make_unique<SettingsFile>(folder_ + L"config.ini");
  }

  void TearDown() override {
    SetScenario(Served());
    testing::NetTest::TearDown();
  }

  std::wstring RecordPath() const { return folder_ + kRecordName; }

  CDownloader* MakeDownloader(FakePkgInfo* info) {
    return static_cast<CDownloader*>(CreateDownloader(testing::TestDownloadSources(
        info, &app_, settings_.get(), folder_, "http://127.20.0.31/none.exe")));
  }

  // The starting point a run stopped at half way leaves: the package file at full length with
  // the first `done` bytes of each segment written, and a record that says so.
  ResumeRecord StoppedRun(int64_t done) {
    std::string partial(static_cast<size_t>(kSize), '\0');
    partial.replace(0, static_cast<size_t>(done), package_, 0, static_cast<size_t>(done));
    partial.replace(static_cast<size_t>(kHalf), static_cast<size_t>(done), package_,
                    static_cast<size_t>(kHalf), static_cast<size_t>(done));
    WriteFileBytes(PackagePath(), partial);
    ResumeRecord record;
    record.file_name = WideToUtf8(kPackageName);
    record.address = kUrl;
    record.md5 = Md5Hex(package_);
    record.version_code = "1.2.0.5";
    record.package_size = FakePkgInfo(1, {}).GetPackageSize();
    record.etag = kEtag;
    record.last_modified = kLastModified;
    record.length = kSize;
    record.segments = {{0, kHalf - 1, done}, {kHalf, kSize - 1, kHalf + done}};
    return record;
  }

  void WriteRecord(const ResumeRecord& record) {
    const std::string text = FormatResumeRecord(record);
    ASSERT_FALSE(text.empty());
    WriteFileBytes(RecordPath(), text);
  }

  static std::string package_, other_;
  std::wstring folder_;
  FakeAppInfo app_;
  std::unique_ptr<SettingsFile> settings_;
};

std::string DownloadResumeTest::package_;
std::string DownloadResumeTest::other_;

// The whole road: a rate-limited download stopped at half way, then a new downloader (a new
// run) continues each segment from its record with If-Range; the CDN sends little more than
// the package in all, and the package is whole.
TEST_F(DownloadResumeTest, AStoppedDownloadContinuesFromItsRecord) {
  const std::string md5 = Md5Hex(package_);
  Served slow;
  slow.rate = kSlowRate;
  SetScenario(slow);
  const size_t log_start = CdnRequestCount();
  {
    FakePkgInfo info(1, {kUrl}, "1.2.0.5", md5);
    DownloaderPtr first(MakeDownloader(&info));
    ASSERT_TRUE(first->Start());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (first->GetProgress() < 50 && std::chrono::steady_clock::now() < until) {
      ASSERT_EQ(first->Poll(), kDownloaderRunning);
      ::Sleep(50);
    }
    ASSERT_GE(first->GetProgress(), 50);
    EXPECT_TRUE(Exists(RecordPath()));
  }  // the run ends here, as the installer would at a restart
  ResumeRecord recorded;
  ASSERT_TRUE(ParseResumeRecord(ReadFileBytes(RecordPath()), &recorded));
  const size_t second_start = CdnRequestCount();

  FakePkgInfo info(1, {kUrl}, "1.2.0.5", md5);
  DownloaderPtr second(MakeDownloader(&info));
  ASSERT_TRUE(second->Start());
  while (second->total_size() == 0 && second->Poll() == kDownloaderRunning)
    ::Sleep(5);
  // The page's first percentage already counts what is on disk.
  const int64_t resumed = second->resumed_bytes();
  EXPECT_EQ(resumed, ResumedBytes(recorded));
  EXPECT_GE(second->GetProgress(), static_cast<int32_t>(resumed * 100 / kSize));
  EXPECT_GE(resumed * 100 / kSize, 45);
  ASSERT_EQ(PollUntilSettled(second.get(), 120), kDownloaderReady);
  EXPECT_EQ(Md5Hex(ReadFileBytes(second->GetFilePath())), md5);
  EXPECT_FALSE(Exists(RecordPath())) << "a finished download keeps no record";

  CdnRequestCount();  // every answer logged
  for (const Request& r : CdnRequests(second_start)) {
    if (r.method == "GET") {
      EXPECT_EQ(r.if_range, kEtag);
    }
  }
  EXPECT_EQ(GetFirsts(second_start), (std::vector<int64_t>{recorded.segments[0].position,
                                                          recorded.segments[1].position}));
  int64_t sent = 0;
  for (const Request& r : CdnRequests(log_start))
    sent += r.body_bytes;
  EXPECT_LE(static_cast<double>(sent), 1.15 * static_cast<double>(kSize));
  std::printf("bytes sent in all: %lld (%.3f x the package)\n", static_cast<long long>(sent),
              static_cast<double>(sent) / static_cast<double>(kSize));
}

// A record is used only when everything still agrees; each case below must start over (and
// still end with the gateway's package), the first one shows that the set-up itself resumes.
TEST_F(DownloadResumeTest, StartsOverUnlessEverythingAgrees) {
  const int64_t done = 1500000;
  struct Case {
    const char* what;
    bool resumes;
    std::function<void(DownloadResumeTest&, ResumeRecord&, Served&, std::string& md5)> change;
  } cases[] = {
      {"nothing changed", true, nullptr},
      {"another MD5 from the gateway", false,
       [](DownloadResumeTest&, ResumeRecord&, Served& served, std::string& md5) {
         served.file = "resume_other.bin";  // same validators, other bytes
         md5 = Md5Hex(other_);
       }},
      {"a changed ETag on the download host", false,
       [](DownloadResumeTest&, ResumeRecord&, Served& served, std::string&) {
         served.etag = "\"pkg-v2\"";
       }},
      {"a changed Last-Modified on the download host", false,
       [](DownloadResumeTest&, ResumeRecord&, Served& served, std::string&) {
         served.last_modified = "Sun, 13 Dec 2026 11:00:00 GMT";
       }},
      {"another version code in the record", false,
       [](DownloadResumeTest&, ResumeRecord& record, Served&, std::string&) {
         record.version_code = "1.2.0.4";
       }},
      {"positions beyond the size", false,
       [](DownloadResumeTest&, ResumeRecord& record, Served&, std::string&) {
         record.segments[1].position = kSize + 1048576;
       }},
      {"a record for a file outside the package folder", false,
       [](DownloadResumeTest&, ResumeRecord& record, Served&, std::string&) {
         record.file_name = "..\\" + record.file_name;
       }},
      {"the partial package is gone", false,
       [](DownloadResumeTest& t, ResumeRecord&, Served&, std::string&) {
         ::DeleteFileW(t.PackagePath().c_str());
       }},
      {"the partial package is shorter", false,
       [](DownloadResumeTest& t, ResumeRecord&, Served&, std::string&) {
         WriteFileBytes(t.PackagePath(), ReadFileBytes(t.PackagePath()).substr(0, kHalf + 10));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResumeRecord record = StoppedRun(done);
    Served served;
    std::string md5 = Md5Hex(package_);
    if (c.change)
      c.change(*this, record, served, md5);
    WriteRecord(record);
    SetScenario(served);
    const size_t log_start = CdnRequestCount();
    FakePkgInfo info(1, {kUrl}, "1.2.0.5", md5);
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_TRUE(downloader->Start());
    ASSERT_EQ(PollUntilSettled(downloader.get(), 120), kDownloaderReady);
    EXPECT_EQ(Md5Hex(ReadFileBytes(downloader->GetFilePath())), md5);
    EXPECT_FALSE(Exists(RecordPath()));
    CdnRequestCount();
    for (const Request& r : CdnRequests(log_start)) {
      if (r.method == "GET") {
        EXPECT_EQ(r.if_range.empty(), !c.resumes);
      }
    }
    const std::vector<int64_t> expected =
        c.resumes ? std::vector<int64_t>{done, kHalf + done} : std::vector<int64_t>{0, kHalf};
    EXPECT_EQ(GetFirsts(log_start), expected);
    EXPECT_EQ(downloader->resumed_bytes(),
              c.resumes ? 2 * done : 0);
  }
}

// Texts that are no record of ours: torn, altered, empty, binary, or too large.
TEST_F(DownloadResumeTest, ACorruptRecordStartsOver) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> corrupt;
  } cases[] = {
      {"torn in the middle", [](const std::string& t) { return t.substr(0, t.size() / 2); }},
      {"one position altered",
       [](const std::string& t) {
         std::string c = t;
         const size_t at = c.find("segment=0 ");
         c[at + 10] = c[at + 10] == '4' ? '5' : '4';
         return c;
       }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"binary", [](const std::string&) { return std::string("\x00\xff\x10garbage", 11); }},
      {"too large", [](const std::string& t) { return t + std::string(kResumeRecordLimit, 'x'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(RecordPath(), c.corrupt(FormatResumeRecord(StoppedRun(1000000))));
    SetScenario(Served());
    const size_t log_start = CdnRequestCount();
    FakePkgInfo info(1, {kUrl}, "1.2.0.5", Md5Hex(package_));
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_TRUE(downloader->Start());
    ASSERT_EQ(PollUntilSettled(downloader.get(), 120), kDownloaderReady);
    EXPECT_EQ(Md5Hex(ReadFileBytes(downloader->GetFilePath())), Md5Hex(package_));
    CdnRequestCount();
    EXPECT_EQ(GetFirsts(log_start), (std::vector<int64_t>{0, kHalf}));
  }
}

// The record said the first bytes were there, but the file holds others: the MD5 check fails,
// the record goes with the package, and the next start fetches the whole package.
TEST_F(DownloadResumeTest, AFailedCheckDiscardsTheRecord) {
  WriteRecord(StoppedRun(1000000));
  std::string partial = ReadFileBytes(PackagePath());
  partial[10] = static_cast<char>(partial[10] ^ 0x01);
  WriteFileBytes(PackagePath(), partial);
  SetScenario(Served());
  FakePkgInfo info(1, {kUrl}, "1.2.0.5", Md5Hex(package_));
  DownloaderPtr downloader(MakeDownloader(&info));
  ASSERT_TRUE(downloader->Start());
  EXPECT_EQ(PollUntilSettled(downloader.get(), 120), kDownloaderFailed);
  EXPECT_FALSE(Exists(RecordPath()));
  const size_t log_start = CdnRequestCount();
  ASSERT_TRUE(downloader->Start());
  ASSERT_EQ(PollUntilSettled(downloader.get(), 120), kDownloaderReady);
  EXPECT_EQ(Md5Hex(ReadFileBytes(downloader->GetFilePath())), Md5Hex(package_));
  CdnRequestCount();
  for (const Request& r : CdnRequests(log_start)) {
    EXPECT_TRUE(r.if_range.empty());
  }
  EXPECT_EQ(GetFirsts(log_start), (std::vector<int64_t>{0, kHalf}));
}

// No gateway MD5: nothing could tell a continued package from another, so no record is kept.
TEST_F(DownloadResumeTest, NoRecordWithoutTheGatewaysMd5) {
  WriteRecord(StoppedRun(1000000));
  Served slow;
  slow.rate = kSlowRate;
  SetScenario(slow);
  FakePkgInfo info(1, {kUrl}, "1.2.0.5", "");
  DownloaderPtr downloader(MakeDownloader(&info));
  ASSERT_TRUE(downloader->Start());
  while (downloader->GetProgress() < 10 && downloader->Poll() == kDownloaderRunning)
    ::Sleep(50);
  EXPECT_EQ(downloader->resumed_bytes(), 0);
  EXPECT_FALSE(Exists(RecordPath()));
}

// A record that cannot be opened, replaced or deleted (another program holds it without
// sharing): the download starts over, keeps no record and still ends with the right package.
TEST_F(DownloadResumeTest, ARecordThatCannotBeOpenedStartsOver) {
  WriteRecord(StoppedRun(1000000));
  HANDLE held = ::CreateFileW(RecordPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SetScenario(Served());
  const size_t log_start = CdnRequestCount();
  {
    FakePkgInfo info(1, {kUrl}, "1.2.0.5", Md5Hex(package_));
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_TRUE(downloader->Start());
    ASSERT_EQ(PollUntilSettled(downloader.get(), 120), kDownloaderReady);
    EXPECT_EQ(Md5Hex(ReadFileBytes(downloader->GetFilePath())), Md5Hex(package_));
    EXPECT_EQ(downloader->resumed_bytes(), 0);
  }
  ::CloseHandle(held);
  CdnRequestCount();
  EXPECT_EQ(GetFirsts(log_start), (std::vector<int64_t>{0, kHalf}));
}

// Someone who can write the package folder links the record's name to another file: the
// downloader never writes through it, and the file keeps its bytes.
TEST_F(DownloadResumeTest, APlantedLinkUnderTheRecordsNameIsNeverWrittenThrough) {
  const std::wstring victim = folder_ + L"victim.ini";
  WriteFileBytes(victim, "[keep]\r\n");
  ASSERT_TRUE(::CreateHardLinkW(RecordPath().c_str(), victim.c_str(), nullptr));
  Served slow;
  slow.rate = 4 * kSlowRate;
  SetScenario(slow);
  FakePkgInfo info(1, {kUrl}, "1.2.0.5", Md5Hex(package_));
  DownloaderPtr downloader(MakeDownloader(&info));
  ASSERT_TRUE(downloader->Start());
  ASSERT_EQ(PollUntilSettled(downloader.get(), 120), kDownloaderReady);
  EXPECT_EQ(ReadFileBytes(victim), "[keep]\r\n");
  EXPECT_EQ(Md5Hex(ReadFileBytes(downloader->GetFilePath())), Md5Hex(package_));
}

}  // namespace
}  // namespace tavrin
