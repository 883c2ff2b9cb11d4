// CDownloader end to end on loopback: a stand-in package information, a scripted package server
// (127.47.0.21), a package folder and a settings file of the test's own.
#include "net/downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/store/settings_file.h"
#include "core/support/file_system.h"
#include "core/support/text_convert.h"
#include "telemetry/machine_id.h"
#include "telemetry/md5.h"
#include "tests/net/download_fakes.h"
#include "tests/net/loopback_peers.h"
#include "tests/net/net_test_support.h"
#include "tests/net/range_server.h"

namespace tavrin {
namespace {

using testing::FakeAppInfo;
using testing::FakePkgInfo;
using testing::Package;
using testing::RangeOf;
using testing::ScriptedTcpServer;
using testing::ServePackage;

constexpr char kServer[] = "127.47.0.21";
constexpr uint16_t kPort = 8101;
const std::string kUrl = "http://127.47.0.21:8101/download/pkg.exe";

std::wstring ReadIni(const std::wstring& file, const wchar_t* key) {
  wchar_t buffer[1024] = {};
  ::GetPrivateProfileStringW(L"General", key, L"", buffer, 1024, file.c_str());
  return buffer;
}

std::string ReadFileBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return bytes;
  char block[65536];
  DWORD read = 0;
  while (::ReadFile(file, block, sizeof(block), &read, nullptr) && read > 0)
    bytes.append(block, read);
  ::CloseHandle(file);
  return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

class DownloaderTest : public testing::NetTest {
 protected:
  void SetUp() override {
    testing::NetTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = testing::FreshTestFolder(L"downloader_" + std::wstring(info->name(), info->name() +
                                                                     strlen(info->name())));
    app_.set_file_version(L"", L"1.0.0.1");
  }

  // A downloader on the test's own sources; the settings file is made on first call.
  IDownloader* MakeDownloader(FakePkgInfo* info) {
    if (!settings_)
      settings_ = std::make_unique<SettingsFile>(folder_ + L"config.ini");
    DownloadSources sources;
    sources.pkg_info = [info] { return info; };
    sources.app_info = &app_;
    sources.settings = settings_.get();
    sources.package_folder = folder_;
    sources.own_module_path = L"C:\\Users\\u\\Downloads\\TavrinOrvikSetup.exe";
    sources.probe_hosts = {};
    sources.fallback_address = "http://127.47.0.21:8101/fallback.exe";
    return CreateDownloader(sources);
  }

  // Polls every 50 ms (as the progress tick does) until the state is no longer 1.
  static int32_t PollUntilSettled(IDownloader* downloader, int seconds = 90) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int32_t state = downloader->Poll();
    while (state == kDownloaderRunning && std::chrono::steady_clock::now() < until) {
      ::Sleep(50);
      state = downloader->Poll();
    }
    return state;
  }

  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const auto& e : logger_.events()) {
      std::string text = e.name;
      for (const auto& [key, value] : e.strings)
        text += " " + key + "=" + value;
      for (const auto& [key, value] : e.ints)
        text += " " + key + "=" + std::to_string(value);
      out.push_back(text);
    }
    return out;
  }

  std::wstring folder_;
  FakeAppInfo app_;
  std::unique_ptr<SettingsFile> settings_;
};

struct ReleaseDownloader {
  void operator()(IDownloader* d) const { d->Release(); }
};
using DownloaderPtr = std::unique_ptr<IDownloader, ReleaseDownloader>;

TEST_F(DownloaderTest, DownloadsChecksAndRecordsThePackage) {
  const std::string package = Package(2 * 1048576 + 1001);
  ScriptedTcpServer server(kServer, kPort,
                           ServePackage(package, nullptr,
                                        "Content-Disposition: attachment; filename=\"x.exe\"\r\n"));
  FakePkgInfo info(1, {kUrl}, "1.2.0.5", Md5Hex(package));
  DownloaderPtr downloader(MakeDownloader(&info));
  ASSERT_NE(downloader, nullptr);
  EXPECT_EQ(downloader->GetProgress(), 0);
  EXPECT_EQ(downloader->Poll(), kDownloaderCreated);
  ASSERT_TRUE(downloader->Start());
  EXPECT_TRUE(downloader->Start());  // already running: nothing more happens
  ASSERT_EQ(PollUntilSettled(downloader.get()), kDownloaderReady);
  EXPECT_EQ(downloader->Poll(), kDownloaderReady);
  EXPECT_EQ(downloader->GetProgress(), 100);
  const std::wstring path = folder_ + L"x.exe";
  EXPECT_EQ(downloader->GetFilePath(), path);
  EXPECT_EQ(downloader->GetUrl(), kUrl);
  EXPECT_EQ(ReadFileBytes(path), package);
  EXPECT_EQ(ReadIni(folder_ + L"config.ini", L"md5"), Utf8ToWide(Md5Hex(package)));
  EXPECT_EQ(ReadIni(folder_ + L"config.ini", L"path"), path);

  auto* impl = static_cast<CDownloader*>(downloader.get());
  ASSERT_EQ(impl->segment_count(), 2u);
  EXPECT_EQ(impl->segment_last(0), (2 * 1048576 + 1001) / 2 - 1);
  EXPECT_EQ(impl->segment_last(1), 2 * 1048576 + 1000);
  server.Stop();
  // One HEAD, then one ranged GET per segment.
  const auto records = server.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].compare(0, 5, "HEAD "), 0);
  EXPECT_EQ(RangeOf(records[1]).first + RangeOf(records[2]).first, (2 * 1048576 + 1001) / 2);
  const std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "vSoftDownloadStart");
  EXPECT_EQ(events[1].rfind("pSoftDownloadResult soft_download_status=下载成功 download_time=", 0),
            0u);
}

// A checksum that does not match (wrong, or the right one in capitals) never gives 4: every try
// ends in 5, with the package file reset for a fresh download and nothing recorded.
TEST_F(DownloaderTest, ChecksumMismatchFailsEveryTryAndResetsTheFile) {
  const std::string package = Package(100001);
  std::string capitals = Md5Hex(package);
  for (char& c : capitals)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (const std::string& md5 : {std::string("0123456789abcdef0123456789abcdef"), capitals}) {
    SCOPED_TRACE(md5);
    ScriptedTcpServer server(kServer, kPort, ServePackage(package));
    FakePkgInfo info(1, {kUrl}, "1.2.0.5", md5);
    DownloaderPtr downloader(MakeDownloader(&info));
    for (int attempt = 0; attempt < 2; ++attempt) {
      ASSERT_TRUE(downloader->Start());
      EXPECT_EQ(PollUntilSettled(downloader.get()), kDownloaderFailed);
      const std::string on_disk = ReadFileBytes(downloader->GetFilePath());
      EXPECT_EQ(on_disk, std::string(package.size(), '\0'));
      EXPECT_EQ(downloader->GetProgress(), 0);
    }
    EXPECT_EQ(ReadIni(folder_ + L"config.ini", L"md5"), L"");
    EXPECT_EQ(ReadIni(folder_ + L"config.ini", L"path"), L"");
    server.Stop();
    // The second Start fetched the whole package again (2 GETs each time, 1 HEAD).
    size_t gets = 0;
    for (const auto& r : server.records())
      gets += r.compare(0, 4, "GET ") == 0 ? 1 : 0;
    EXPECT_EQ(gets, 4u);
  }
}

TEST_F(DownloaderTest, ChannelInstallersNameThePackageAfterTheirChannel) {
  struct Case {
    const wchar_t* own_version;
    const wchar_t* name;
  } cases[] = {
      {L"1.97.0.3", L"install_qihu3600.exe"},
      {L"1.97.0", L"x.exe"},          // three parts: the queried name
      {L"1.0.0.3", L"x.exe"},
  };
  const std::string package = Package(5000);
  for (const Case& c : cases) {
    ScriptedTcpServer server(kServer, kPort,
                             ServePackage(package, nullptr, "X: filename=\"x.exe\"\r\n"));
    app_.set_file_version(L"", c.own_version);
    FakePkgInfo info(1, {kUrl}, "", "");
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_TRUE(downloader->Start());
    EXPECT_EQ(PollUntilSettled(downloader.get()), kDownloaderReady);
    EXPECT_EQ(downloader->GetFilePath(), folder_ + c.name);
    EXPECT_EQ(ReadFileBytes(folder_ + c.name), package);
  }
}

TEST_F(DownloaderTest, ARecordedPackageOfTheOfferedVersionIsReusedWithoutTransfer) {
  const std::string package = Package(4000);
  const std::wstring recorded = folder_ + L"old.exe";
  WriteFileBytes(recorded, package);
  settings_ = std::make_unique<SettingsFile>(folder_ + L"config.ini");
  ASSERT_TRUE(settings_->StorePackageRecord(Utf8ToWide(Md5Hex(package)), recorded, true));
  app_.set_file_version(recorded, L"1.2.0.5");

  ScriptedTcpServer server(kServer, kPort, ServePackage(package));
  struct Case {
    const char* version;
    std::string md5;
    bool reused;
  } cases[] = {
      {"1.2.0.5", Md5Hex(package), true},
      {"1.2.0.5", "", true},                                   // the gateway names no checksum
      {"1.2.0.4", Md5Hex(package), true},                      // older offer
      {"1.2.0.6", Md5Hex(package), false},                     // newer offer
      {"1.2.0.5", "0123456789abcdef0123456789abcdef", false},  // another package
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.md5);
    const size_t before = server.records().size();
    const size_t events_before = logger_.events().size();
    FakePkgInfo info(1, {kUrl}, c.version, c.md5);
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_TRUE(downloader->Start());
    const int32_t state = PollUntilSettled(downloader.get());
    if (c.reused) {
      EXPECT_EQ(state, kDownloaderReady);
      EXPECT_EQ(downloader->GetFilePath(), recorded);
      // Only the HEAD: no transfer.
      EXPECT_EQ(server.records().size(), before + 1);
      const auto events = Events();
      ASSERT_EQ(events.size(), events_before + 2);
      EXPECT_EQ(events.back(), "pSoftDownloadResult soft_download_status=存在本地文件 download_time=-1");
    } else {
      EXPECT_NE(downloader->GetFilePath(), recorded);
      EXPECT_GT(server.records().size(), before + 1);
    }
    // The record keeps naming a file that holds what it says.
    const std::wstring path = ReadIni(folder_ + L"config.ini", L"path");
    if (!path.empty()) {
      EXPECT_EQ(ReadIni(folder_ + L"config.ini", L"md5"), Utf8ToWide(Md5HexOfFile(path)));
    }
  }
}

TEST_F(DownloaderTest, AFailedQueryStillReusesARecordedPackage) {
  const std::string package = Package(4000);
  const std::wstring recorded = folder_ + L"old.exe";
  WriteFileBytes(recorded, package);
  settings_ = std::make_unique<SettingsFile>(folder_ + L"config.ini");
  ASSERT_TRUE(settings_->StorePackageRecord(Utf8ToWide(Md5Hex(package)), recorded, true));
  app_.set_file_version(recorded, L"1.2.0.5");
  // Nothing answers: the information failed and the fallback address gets 404.
  ScriptedTcpServer server(kServer, kPort, [](SOCKET s, ScriptedTcpServer&) {
    testing::ReadHttpRequest(s);
    testing::SendText(s, "HTTP/1.1 404 Not Found\r\n\r\n");
  });
  struct Case {
    const wchar_t* installed_version;  // empty: not installed
    int32_t state;
  } cases[] = {{L"", kDownloaderReady}, {L"1.2.0.5", kDownloaderReady},
               {L"1.3.0.0", kDownloaderFailed}};
  for (const Case& c : cases) {
    app_.set_installed(*c.installed_version ? L"C:\\P\\tavrin.exe" : L"", c.installed_version);
    FakePkgInfo info(2, {});
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_TRUE(downloader->Start());
    EXPECT_EQ(PollUntilSettled(downloader.get()), c.state);
  }
  const auto errors = logger_.events_named("vSoftDownloadError");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().strings.at("error_status"), "参数错误");
}

// A worker that fails half way makes Poll report 5; the next Start continues both segments from
// the positions recorded when their bytes were written.
TEST_F(DownloaderTest, RetryAfterAFailureContinuesFromTheRecordedPositions) {
  const std::string package = Package(3 * 1048576 + 5);
  const int64_t half = static_cast<int64_t>(package.size()) / 2;
  auto server = std::make_unique<ScriptedTcpServer>(
      kServer, kPort,
      ServePackage(package, [](int, int64_t first, int64_t, std::string* head, std::string*) {
        // Both GETs break off: 1 MiB + 3 bytes into the first segment, 700 bytes into the second.
        return static_cast<int64_t>(head->size()) + (first == 0 ? 1048576 + 3 : 700);
      }));
  FakePkgInfo info(1, {kUrl}, "1.2.0.5", Md5Hex(package));
  DownloaderPtr downloader(MakeDownloader(&info));
  ASSERT_TRUE(downloader->Start());
  // Stop serving as soon as both GETs were answered: every later connect is refused, so both
  // workers end after their connect failures.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server->records().size() < 3 && std::chrono::steady_clock::now() < until)
    ::Sleep(5);
  server->Stop();
  ASSERT_EQ(PollUntilSettled(downloader.get()), kDownloaderFailed);
  auto* impl = static_cast<CDownloader*>(downloader.get());
  const int64_t first_position = impl->segment_position(0);
  const int64_t second_position = impl->segment_position(1);
  EXPECT_EQ(first_position, 1048576 + 3);
  EXPECT_EQ(second_position, half + 700);
  EXPECT_EQ(impl->downloaded(), 1048576 + 3 + 700);

  ScriptedTcpServer again(kServer, kPort, ServePackage(package));
  ASSERT_TRUE(downloader->Start());
  ASSERT_EQ(PollUntilSettled(downloader.get()), kDownloaderReady);
  EXPECT_EQ(ReadFileBytes(downloader->GetFilePath()), package);
  again.Stop();
  std::vector<int64_t> firsts;
  for (const auto& r : again.records())
    firsts.push_back(RangeOf(r).first);
  std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(firsts, (std::vector<int64_t>{first_position, second_position}));
  const auto starts = logger_.events_named("vSoftDownloadStart");
  EXPECT_EQ(starts.size(), 2u);
  // The worker that failed first reported; Poll then stopped the other one, which may not have
  // got as far.
  const auto errors = logger_.events_named("vSoftDownloadError");
  ASSERT_GE(errors.size(), 1u);
  for (const auto& e : errors)
    EXPECT_EQ(e.strings.at("error_status"), "连接错误");
}

TEST_F(DownloaderTest, APackageFileThatCannotBeCreatedFailsThePoll) {
  const std::string package = Package(3000);
  ScriptedTcpServer server(kServer, kPort, ServePackage(package));
  WriteFileBytes(folder_ + L"blocker", "x");
  settings_ = std::make_unique<SettingsFile>(folder_ + L"config.ini");
  FakePkgInfo info(1, {kUrl}, "", "");
  DownloadSources sources;
  sources.pkg_info = [&info] { return &info; };
  sources.app_info = &app_;
  sources.settings = settings_.get();
  sources.package_folder = folder_ + L"blocker\\";  // a file stands where the folder would be
  sources.own_module_path = L"C:\\x\\TavrinOrvikSetup.exe";
  DownloaderPtr downloader(CreateDownloader(sources));
  ASSERT_TRUE(downloader->Start());
  EXPECT_EQ(PollUntilSettled(downloader.get()), kDownloaderFailed);
}

TEST_F(DownloaderTest, DestroyingDuringAStalledTransferReturns) {
  ScriptedTcpServer server(kServer, kPort, [](SOCKET s, ScriptedTcpServer& srv) {
    const std::string request = testing::ReadHttpRequest(s);
    if (request.compare(0, 5, "HEAD ") == 0) {
      testing::SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
      return;
    }
    testing::SendText(s, "HTTP/1.1 206 Partial Content\r\n\r\nabc");
    srv.WaitForStop(30000);
  });
  FakePkgInfo info(1, {kUrl}, "", "");
  DownloaderPtr downloader(MakeDownloader(&info));
  ASSERT_TRUE(downloader->Start());
  ::Sleep(1000);
  EXPECT_EQ(downloader->Poll(), kDownloaderRunning);
  const auto before = std::chrono::steady_clock::now();
  downloader.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(8));
  server.Stop();
}

}  // namespace
}  // namespace tavrin
