// The downloader against the local services' CDN role (127.20.0.3:80, mirror 127.20.0.30:8080)
// with one fault per case. Whatever the fault, these hold after every case:
//   - Poll returns 4 only for a file whose MD5 equals the gateway's (when it gives one);
//   - the package record in config.ini names a file whose MD5 is the recorded one;
//   - nothing is written outside the package folder;
//   - a Start after a failure asks each unfinished segment from its recorded position.
// The scenario goes to the CDN through its state folder (C:\build\local-services\cdn_services\).
#include "net/downloader.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/store/settings_file.h"
#include "core/support/text_convert.h"
#include "telemetry/machine_id.h"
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
const std::string kUrl = "http://127.20.0.3/pkg/a.exe";
const std::string kDeadUrl = "http://127.20.0.31/pkg/a.exe";  // nothing listens there
const std::wstring kPackageName = L"TavrinOrvik_pkg.exe";
constexpr int64_t kSize = 3 * 1048576 + 12345;
constexpr int64_t kHalf = kSize / 2;  // first byte of the second segment

using Request = testing::CdnRequest;
std::vector<std::wstring> FolderNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE)
    return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..")
      names.push_back(name);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return names;
}

// The CDN's request log from line `from` on.
std::vector<Request> CdnRequests(size_t from = 0) {
  return testing::ReadCdnRequests(kState, from);
}

size_t CdnRequestCount() {
  return CdnRequests().size();
}

// Writes the CDN's scenario (whole file replaced at once): the package at /pkg/a.exe and
// `rules`, a JSON array text.
void SetScenario(const std::string& rules, const std::string& disposition = "",
                 const std::string& file = "matrix_pkg.bin") {
  const std::string offered = disposition.empty()
                                  ? std::string("attachment; filename=\\\"") +
                                        WideToUtf8(kPackageName) + "\\\""
                                  : disposition;
  const std::string scenario = "{\"files\": {\"/pkg/a.exe\": {\"file\": \"" + file + "\", "
                               "\"disposition\": \"" + offered + "\"}}, \"rules\": " + rules + "}";
  WriteFileBytes(kState + L"cdn_scenario.json.tmp", scenario);
  ::MoveFileExW((kState + L"cdn_scenario.json.tmp").c_str(), (kState + L"cdn_scenario.json").c_str(),
                MOVEFILE_REPLACE_EXISTING);
}

struct ReleaseDownloader {
  void operator()(IDownloader* d) const { d->Release(); }
};
using DownloaderPtr = std::unique_ptr<IDownloader, ReleaseDownloader>;

class FaultMatrixTest : public testing::NetTest {
 protected:
  static void SetUpTestSuite() {
    package_ = testing::Package(static_cast<size_t>(kSize));
    WriteFileBytes(kState + L"matrix_pkg.bin", package_);
  }

  void SetUp() override {
    testing::NetTest::SetUp();
    root_ = testing::FreshTestFolder(L"fault_matrix");
    folder_ = root_ + L"pkg\\";
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    for (const std::wstring& name : FolderNames(folder_))
      ::DeleteFileW((folder_ + name).c_str());
    settings_ = std::make_unique<SettingsFile>(folder_ + L"config.ini");
    app_.set_file_version(L"", L"1.0.0.1");
  }

  void TearDown() override {
    SetScenario("[]");
    testing::NetTest::TearDown();
  }

  IDownloader* MakeDownloader(FakePkgInfo* info) {
    return CreateDownloader(
        testing::TestDownloadSources(info, &app_, settings_.get(), folder_, fallback_));
  }

  // The invariants that hold after any case.
  void CheckInvariants(IDownloader* downloader, int32_t state, const std::string& gateway_md5) {
    if (state == kDownloaderReady) {
      const std::string on_disk = ReadFileBytes(downloader->GetFilePath());
      if (!gateway_md5.empty()) {
        EXPECT_EQ(Md5Hex(on_disk), gateway_md5);
      }
    }
    const std::wstring recorded_path = ReadGeneral(folder_ + L"config.ini", L"path");
    const std::wstring recorded_md5 = ReadGeneral(folder_ + L"config.ini", L"md5");
    EXPECT_EQ(recorded_path.empty(), recorded_md5.empty());
    if (!recorded_path.empty()) {
      EXPECT_EQ(WideToUtf8(recorded_md5), Md5HexOfFile(recorded_path));
      EXPECT_EQ(recorded_path.compare(0, folder_.size(), folder_), 0);
    }
    // Nothing outside the package folder, and only the package and config.ini in it.
    EXPECT_EQ(FolderNames(root_), std::vector<std::wstring>{L"pkg"});
    const std::set<std::wstring> allowed = {kPackageName, kPackageName + L".resume", L"config.ini",
                                            L"TavrinOrvikSetup_install_v1.2.0.5.exe",
                                            L"OstrelPkg.exe"};
    for (const std::wstring& name : FolderNames(folder_))
      EXPECT_TRUE(allowed.count(name)) << WideToUtf8(name);
  }

  // Runs one download round: Start, then Poll until settled.
  int32_t RunRound(IDownloader* downloader) {
    EXPECT_TRUE(downloader->Start());
    return PollUntilSettled(downloader, 120);
  }

  static std::string package_;
  std::wstring root_, folder_;
  std::string fallback_ = kDeadUrl;  // the fixed package address asked when the information fails
  FakeAppInfo app_;
  std::unique_ptr<SettingsFile> settings_;
};

std::string FaultMatrixTest::package_;

// The connection dropped at many offsets of each segment: the worker resumes at exactly the
// first byte it did not write, and the package arrives whole.
TEST_F(FaultMatrixTest, DroppedConnectionsResumeAtTheExactByte) {
  const std::string md5 = Md5Hex(package_);
  const int64_t second_length = kSize - kHalf;
  struct Drop {
    const char* what;
    int segment;
    const char* kind;  // "drop_after" (whole reply) or "drop_after_body"
    int64_t offset;    // bytes into the body (or the reply for drop_after)
  } drops[] = {
      {"inside the head", 0, "drop_after", 10},
      {"head only", 0, "drop_after_body", 0},
      {"first bytes", 0, "drop_after_body", 1},
      {"mid-buffer", 0, "drop_after_body", 500000},
      {"1 byte before 1 MiB", 0, "drop_after_body", 1048575},
      {"at 1 MiB", 0, "drop_after_body", 1048576},
      {"1 byte after 1 MiB", 0, "drop_after_body", 1048577},
      {"before the last byte", 0, "drop_after_body", kHalf - 1},
      {"inside the head", 1, "drop_after", 30},
      {"head only", 1, "drop_after_body", 0},
      {"first bytes", 1, "drop_after_body", 7},
      {"at 1 MiB", 1, "drop_after_body", 1048576},
      {"before the last byte", 1, "drop_after_body", second_length - 1},
  };
  for (const Drop& d : drops) {
    SCOPED_TRACE(std::string(d.what) + " of segment " + std::to_string(d.segment));
    const int64_t start = d.segment == 0 ? 0 : kHalf;
    SetScenario("[{\"match\": {\"method\": \"GET\", \"range_start\": " + std::to_string(start) +
                "}, \"times\": 1, \"" + d.kind + "\": " + std::to_string(d.offset) + "}]");
    const size_t log_start = CdnRequestCount();
    FakePkgInfo info(1, {kUrl}, "1.2.0.5", md5);
    DownloaderPtr downloader(MakeDownloader(&info));
    const int32_t state = RunRound(downloader.get());
    EXPECT_EQ(state, kDownloaderReady);
    CheckInvariants(downloader.get(), state, md5);
    // The resumed request of the broken segment.
    std::vector<int64_t> firsts;
    for (const Request& r : CdnRequests(log_start)) {
      if (r.method == "GET" && r.first >= start && (d.segment == 1 || r.first < kHalf))
        firsts.push_back(r.first);
    }
    const int64_t resumed = start + (std::string(d.kind) == "drop_after" ? 0 : d.offset);
    ASSERT_EQ(firsts.size(), 2u);
    EXPECT_EQ(firsts[0], start);
    EXPECT_EQ(firsts[1], resumed);
  }
}

// Faults that the transfer rides out: the package arrives whole.
TEST_F(FaultMatrixTest, FaultsThatEndInAWholePackage) {
  const std::string md5 = Md5Hex(package_);
  struct Case {
    const char* name;
    std::string rules;
    std::function<void(const std::vector<Request>&)> check;
  } cases[] = {
      {"stall longer than the receive time-out",
       "[{\"match\": {\"method\": \"GET\", \"range_start\": 0}, \"times\": 1, "
       "\"stall_after_body\": 100000, \"stall_s\": 3}]",
       [](const std::vector<Request>& log) {
         bool resumed = false;
         for (const Request& r : log)
           resumed = resumed || (r.method == "GET" && r.first == 100000);
         EXPECT_TRUE(resumed);
       }},
      {"302 to another host and port",
       "[{\"match\": {\"method\": \"GET\", \"server\": \"127.20.0.3:80\"}, "
       "\"redirect\": \"http://127.20.0.30:8080/pkg/a.exe\"}]",
       [](const std::vector<Request>& log) {
         std::set<int64_t> mirrored;
         for (const Request& r : log) {
           if (r.method == "GET" && r.server == "127.20.0.30:8080" && r.status == "206")
             mirrored.insert(r.first);
         }
         EXPECT_EQ(mirrored, (std::set<int64_t>{0, kHalf}));
       }},
      {"HEAD redirected with a relative Location",
       "[{\"match\": {\"method\": \"HEAD\", \"path\": \"/pkg/a.exe\"}, \"redirect\": "
       "\"/pkg/a.exe?via=redirect\", \"times\": 1}]",
       nullptr},
      {"Range ignored: 200 with the whole file", "[{\"match\": {\"method\": \"GET\"}, "
                                                 "\"ignore_range\": true}]",
       nullptr},
      {"wrong Content-Length on the ranges",
       "[{\"match\": {\"method\": \"GET\"}, \"content_length\": 99}]", nullptr},
      {"server sends more than asked", "[{\"match\": {\"method\": \"GET\"}, \"extra_bytes\": 70000}]",
       nullptr},
      {"long head in small pieces",
       "[{\"match\": {\"method\": \"GET\"}, \"header_pad\": 3000, \"head_in_pieces\": 700}]",
       nullptr},
      {"capped rate", "[{\"match\": {\"method\": \"GET\"}, \"rate\": 4000000}]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScenario(c.rules);
    const size_t log_start = CdnRequestCount();
    FakePkgInfo info(1, {kUrl}, "1.2.0.5", md5);
    DownloaderPtr downloader(MakeDownloader(&info));
    const int32_t state = RunRound(downloader.get());
    EXPECT_EQ(state, kDownloaderReady);
    CheckInvariants(downloader.get(), state, md5);
    if (c.check)
      c.check(CdnRequests(log_start));
  }
}

// Faults that end the round in 5; the invariants hold all the same, and nothing is ever 4.
TEST_F(FaultMatrixTest, FaultsThatFailTheRound) {
  const std::string md5 = Md5Hex(package_);
  std::string capitals = md5;
  for (char& c : capitals)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string rules;
    std::string gateway_md5;
    std::string url;
  } cases[] = {
      {"wrong MD5 from the gateway", "[]", "00112233445566778899aabbccddeeff", kUrl},
      {"right MD5 in capitals", "[]", capitals, kUrl},
      {"HEAD length shorter than the file",
       "[{\"match\": {\"method\": \"HEAD\"}, \"content_length\": " + std::to_string(kSize - 1000) +
           "}]",
       md5, kUrl},
      {"416 for the second segment",
       "[{\"match\": {\"method\": \"GET\", \"range_from\": 1}, \"status\": 416}]", md5, kUrl},
      {"redirect loop on the transfer",
       "[{\"match\": {\"method\": \"GET\"}, \"redirect\": \"http://127.20.0.3/pkg/a.exe\"}]", md5,
       kUrl},
      {"redirect loop on the address query",
       "[{\"match\": {\"method\": \"HEAD\"}, \"redirect\": \"http://127.20.0.30:8080/pkg/a.exe\"}]",
       md5, kUrl},
      {"a server that never accepts", "[]", md5, kDeadUrl},
  };
  // A package recorded first: a failing round that rewrites its file must not leave the record
  // naming it.
  SetScenario("[]");
  {
    FakePkgInfo info(1, {kUrl}, "1.2.0.5", md5);
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_EQ(RunRound(downloader.get()), kDownloaderReady);
    ASSERT_EQ(ReadGeneral(folder_ + L"config.ini", L"path"), folder_ + kPackageName);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScenario(c.rules);
    FakePkgInfo info(1, {c.url}, "1.2.0.5", c.gateway_md5);
    DownloaderPtr downloader(MakeDownloader(&info));
    const int32_t state = RunRound(downloader.get());
    EXPECT_EQ(state, kDownloaderFailed);
    CheckInvariants(downloader.get(), state, c.gateway_md5);
  }
}

// A worker that cannot go on fails the round; the next Start, with the fault gone, asks each
// unfinished segment from its recorded position and completes the package.
TEST_F(FaultMatrixTest, RetryAfterAFailureContinuesFromTheRecordedPositions) {
  const std::string md5 = Md5Hex(package_);
  // Each segment breaks off once; later GETs are sent to a host where nothing listens, so the
  // workers run out of connects.
  SetScenario("[{\"match\": {\"method\": \"GET\", \"range_start\": 0}, \"times\": 1, "
              "\"drop_after_body\": 1048579},"
              " {\"match\": {\"method\": \"GET\", \"range_start\": " + std::to_string(kHalf) +
              "}, \"times\": 1, \"drop_after_body\": 4321},"
              " {\"match\": {\"method\": \"GET\"}, \"redirect\": \"http://127.20.0.31/pkg/a.exe\"}]");
  FakePkgInfo info(1, {kUrl}, "1.2.0.5", md5);
  DownloaderPtr downloader(MakeDownloader(&info));
  ASSERT_EQ(RunRound(downloader.get()), kDownloaderFailed);
  CheckInvariants(downloader.get(), kDownloaderFailed, md5);
  auto* impl = static_cast<CDownloader*>(downloader.get());
  const int64_t first = impl->segment_position(0);
  const int64_t second = impl->segment_position(1);
  // At most what was sent, and never less than a full buffer already written.
  EXPECT_GE(first, 1048576);
  EXPECT_LE(first, 1048579);
  EXPECT_GE(second, kHalf);
  EXPECT_LE(second, kHalf + 4321);

  SetScenario("[]");
  const size_t log_start = CdnRequestCount();
  const int32_t state = RunRound(downloader.get());
  EXPECT_EQ(state, kDownloaderReady);
  CheckInvariants(downloader.get(), state, md5);
  std::set<int64_t> asked;
  for (const Request& r : CdnRequests(log_start)) {
    if (r.method == "GET")
      asked.insert(r.first);
  }
  std::set<int64_t> expected;
  if (first <= kHalf - 1)
    expected.insert(first);
  if (second <= kSize - 1)
    expected.insert(second);
  EXPECT_EQ(asked, expected);
}

// A name offered by the CDN that points outside the package folder is not used.
TEST_F(FaultMatrixTest, OfferedNamesOutsideThePackageFolderAreRefused) {
  const std::string md5 = Md5Hex(package_);
  for (const char* disposition : {"attachment; filename=\\\"..\\\\..\\\\evil.exe\\\"",
                                  "attachment; filename=\\\"C:\\\\evil.exe\\\"",
                                  // the settings file beside the package, and no program's names
                                  "attachment; filename=\\\"config.ini\\\"",
                                  "attachment; filename=CONFIG.INI",
                                  "attachment; filename=\\\"pkg.zip\\\""}) {
    SCOPED_TRACE(disposition);
    SetScenario("[]", disposition);
    FakePkgInfo info(1, {kUrl}, "1.2.0.5", md5);
    DownloaderPtr downloader(MakeDownloader(&info));
    const int32_t state = RunRound(downloader.get());
    EXPECT_EQ(state, kDownloaderReady);
    EXPECT_EQ(downloader->GetFilePath(), folder_ + L"TavrinOrvikSetup_install_v1.2.0.5.exe");
    CheckInvariants(downloader.get(), state, md5);
  }
  EXPECT_EQ(::GetFileAttributesW(L"C:\\evil.exe"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(::GetFileAttributesW(L"C:\\build\\evil.exe"), INVALID_FILE_ATTRIBUTES);
  // The settings file is still the settings file: UTF-16, with its section.
  const std::string settings = ReadFileBytes(folder_ + L"config.ini");
  ASSERT_GE(settings.size(), 2u);
  EXPECT_EQ(settings.compare(0, 2, "\xFF\xFE"), 0);
  EXPECT_NE(settings.find(std::string("[\0G\0e\0n\0e\0r\0a\0l\0]\0", 18)), std::string::npos);
}

// A gateway version code with path pieces names no file outside the package folder: without an
// offered name the package takes the default name.
TEST_F(FaultMatrixTest, AVersionCodeWithPathPiecesGivesTheDefaultName) {
  const std::string md5 = Md5Hex(package_);
  SetScenario("[]", "inline");
  FakePkgInfo info(1, {kUrl}, "1\\..\\..\\..\\evil", md5);
  DownloaderPtr downloader(MakeDownloader(&info));
  const int32_t state = RunRound(downloader.get());
  EXPECT_EQ(state, kDownloaderReady);
  EXPECT_EQ(downloader->GetFilePath(), folder_ + L"OstrelPkg.exe");
  CheckInvariants(downloader.get(), state, md5);
  EXPECT_EQ(::GetFileAttributesW(L"C:\\build\\evil"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(::GetFileAttributesW(L"C:\\build\\test-tmp\\evil"), INVALID_FILE_ATTRIBUTES);
}

// When the package information failed, no gateway MD5 vouches for what the fallback address
// serves: a captive portal's page fails like a wrong MD5; a Windows program is run but never
// recorded for later runs.
TEST_F(FaultMatrixTest, WithoutAGatewayMd5OnlyAWindowsProgramPassesAndNothingIsRecorded) {
  std::string program = package_;
  program[0] = 'M';
  program[1] = 'Z';
  program[60] = static_cast<char>(0x40);
  program[61] = program[62] = program[63] = 0;
  program.replace(0x40, 4, std::string("PE\0\0", 4));
  WriteFileBytes(kState + L"matrix_program.bin", program);
  WriteFileBytes(kState + L"matrix_portal.bin",
                 "<html><head><title>Log in</title></head><body>Hotel WiFi</body></html>");
  struct Case {
    const char* file;
    int32_t state;
  } cases[] = {{"matrix_portal.bin", kDownloaderFailed}, {"matrix_program.bin", kDownloaderReady}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SetScenario("[]", "", c.file);
    fallback_ = kUrl;
    FakePkgInfo info(2, {});  // failed: the fallback address (this CDN's /pkg/a.exe) is asked
    DownloaderPtr downloader(MakeDownloader(&info));
    const int32_t state = RunRound(downloader.get());
    EXPECT_EQ(state, c.state);
    CheckInvariants(downloader.get(), state, "");
    EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"path"), L"") << "never recorded";
    EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"md5"), L"");
  }
}

}  // namespace
}  // namespace tavrin
