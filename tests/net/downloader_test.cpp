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
#include "tests/common/win_test_util.h"
#include "tests/net/download_fakes.h"
#include "tests/net/downloader_test_support.h"
#include "tests/net/loopback_peers.h"
#include "tests/net/net_test_support.h"
#include "tests/net/range_server.h"

namespace tavrin {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

using testing::FakeAppInfo;
using testing::FakePkgInfo;
using testing::PollUntilSettled;
using testing::ReadGeneral;
using testing::Package;
using testing::RangeOf;
using testing::ScriptedTcpServer;
using testing::ServePackage;

constexpr char kServer[] = "127.47.0.21";
constexpr uint16_t kPort = 8101;
const std::string kUrl = "http://127.47.0.21:8101/download/pkg.exe";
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
    return CreateDownloader(testing::TestDownloadSources(
        info, &app_, settings_.get(), folder_, "http://127.47.0.21:8101/fallback.exe"));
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
  ASSERT_EQ(PollUntilSettled(downloader.get(), 90), kDownloaderReady);
  EXPECT_EQ(downloader->Poll(), kDownloaderReady);
  EXPECT_EQ(downloader->GetProgress(), 100);
  const std::wstring path = folder_ + L"x.exe";
  EXPECT_EQ(downloader->GetFilePath(), path);
  EXPECT_EQ(downloader->GetUrl(), kUrl);
  EXPECT_EQ(ReadFileBytes(path), package);
  EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"md5"), Utf8ToWide(Md5Hex(package)));
  EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"path"), path);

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
      EXPECT_EQ(PollUntilSettled(downloader.get(), 90), kDownloaderFailed);
      const std::string on_disk = ReadFileBytes(downloader->GetFilePath());
      EXPECT_EQ(on_disk, std::string(package.size(), '\0'));
      EXPECT_EQ(downloader->GetProgress(), 0);
    }
    EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"md5"), L"");
    EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"path"), L"");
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
    FakePkgInfo info(1, {kUrl}, "", Md5Hex(package));
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_TRUE(downloader->Start());
    EXPECT_EQ(PollUntilSettled(downloader.get(), 90), kDownloaderReady);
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
      {"1.2.0.5", "", false},  // no checksum vouches for the recorded file: never reused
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
    const int32_t state = PollUntilSettled(downloader.get(), 90);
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
    const std::wstring path = ReadGeneral(folder_ + L"config.ini", L"path");
    if (!path.empty()) {
      EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"md5"), Utf8ToWide(Md5HexOfFile(path)));
    }
  }
}

// After a failed query the recorded package is reused against the installed product's version,
// but only when the gateway's MD5 vouches for it: a failed package information brings no MD5, so
// nothing is reused then.
TEST_F(DownloaderTest, AFailedQueryStillReusesARecordedPackageTheGatewayVouchesFor) {
  const std::string package = Package(4000);
  const std::wstring recorded = folder_ + L"old.exe";
  WriteFileBytes(recorded, package);
  settings_ = std::make_unique<SettingsFile>(folder_ + L"config.ini");
  ASSERT_TRUE(settings_->StorePackageRecord(Utf8ToWide(Md5Hex(package)), recorded, true));
  app_.set_file_version(recorded, L"1.2.0.5");
  // Nothing answers: every address (and the fallback address) gets 404.
  ScriptedTcpServer server(kServer, kPort, [](SOCKET s, ScriptedTcpServer&) {
    testing::ReadHttpRequest(s);
    testing::SendText(s, "HTTP/1.1 404 Not Found\r\n\r\n");
  });
  struct Case {
    int32_t info_state;             // 1: the information came (with the MD5); 2: it failed
    const wchar_t* installed_version;  // empty: not installed
    int32_t state;
  } cases[] = {{1, L"", kDownloaderReady},
               {1, L"1.2.0.5", kDownloaderReady},
               {1, L"1.3.0.0", kDownloaderFailed},
               {2, L"", kDownloaderFailed},
               {2, L"1.2.0.5", kDownloaderFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info_state);
    app_.set_installed(*c.installed_version ? L"C:\\P\\tavrin.exe" : L"", c.installed_version);
    FakePkgInfo info(c.info_state, c.info_state == 1 ? std::vector<std::string>{kUrl}
                                                     : std::vector<std::string>{},
                     "1.2.0.5", c.info_state == 1 ? Md5Hex(package) : "");
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_TRUE(downloader->Start());
    EXPECT_EQ(PollUntilSettled(downloader.get(), 90), c.state);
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
  ASSERT_EQ(PollUntilSettled(downloader.get(), 90), kDownloaderFailed);
  auto* impl = static_cast<CDownloader*>(downloader.get());
  const int64_t first_position = impl->segment_position(0);
  const int64_t second_position = impl->segment_position(1);
  EXPECT_EQ(first_position, 1048576 + 3);
  EXPECT_EQ(second_position, half + 700);
  EXPECT_EQ(impl->downloaded(), 1048576 + 3 + 700);

  ScriptedTcpServer again(kServer, kPort, ServePackage(package));
  ASSERT_TRUE(downloader->Start());
  ASSERT_EQ(PollUntilSettled(downloader.get(), 90), kDownloaderReady);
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
  EXPECT_EQ(PollUntilSettled(downloader.get(), 90), kDownloaderFailed);
}

// A package of generated bytes stamped as a Windows program ("MZ", header offset, "PE\0\0").
std::string PeShapedPackage(size_t size) {
  std::string bytes = Package(size);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[60] = static_cast<char>(0x80);
  bytes[61] = bytes[62] = bytes[63] = 0;
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  return bytes;
}

bool IsUtf16SettingsFile(const std::wstring& path) {
  const std::string text = ReadFileBytes(path);
  return text.size() >= 2 && text.compare(0, 2, "\xFF\xFE") == 0 &&
         text.find(std::string("[\0G\0e\0n\0e\0r\0a\0l\0]\0", 18)) != std::string::npos;
}

// Whatever name the CDN offers or the gateway's version code holds, the package lands in the
// package folder under a package name; the settings file is never its target.
TEST_F(DownloaderTest, NamesFromTheNetworkNeverChooseAnotherFile) {
  const std::string package = Package(6000);
  struct Case {
    const char* offered;  // Content-Disposition value, or empty
    const char* version;
    const wchar_t* name;
  } cases[] = {
      {"attachment; filename=\"config.ini\"", "1.2.0.5",
       L"TavrinOrvikSetup_install_v1.2.0.5.exe"},
      {"attachment; filename=CONFIG.INI", "", L"TavrinOrvikSetup_install.exe"},
      {"attachment; filename=\"..\\config.ini\"", "", L"TavrinOrvikSetup_install.exe"},
      {"", "1\\..\\..\\..\\x", L"OstrelPkg.exe"},
      {"attachment; filename=\"x.exe\"", "1\\..\\..\\x", L"x.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered + std::string(" / ") + c.version);
    settings_.reset();
    folder_ = testing::FreshTestFolder(L"downloader_names");
    const std::string extra =
        *c.offered ? std::string("Content-Disposition: ") + c.offered + "\r\n" : std::string();
    ScriptedTcpServer server(kServer, kPort, ServePackage(package, nullptr, extra));
    FakePkgInfo info(1, {kUrl}, c.version, Md5Hex(package));
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_TRUE(downloader->Start());
    ASSERT_EQ(PollUntilSettled(downloader.get(), 90), kDownloaderReady);
    EXPECT_EQ(downloader->GetFilePath(), folder_ + c.name);
    EXPECT_EQ(ReadFileBytes(folder_ + c.name), package);
    EXPECT_TRUE(IsUtf16SettingsFile(folder_ + L"config.ini")) << "the settings file was replaced";
    EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"path"), folder_ + c.name);
    downloader.reset();
    // Nothing was written next to the package folder.
    EXPECT_FALSE(FileExists(folder_ + L"..\\x"));
    EXPECT_FALSE(FileExists(folder_ + L"..\\config.ini"));
  }
}

// Without a gateway MD5 (the package information failed; the fallback address served the file)
// only a Windows program is run, and it is never recorded for later runs. A captive portal's page
// fails like a wrong MD5.
TEST_F(DownloaderTest, APackageWithoutGatewayMd5RunsOnlyAsAProgramAndIsNeverRecorded) {
  const std::string portal =
      "<html><head><title>Hotel WiFi</title></head><body>Please log in.</body></html>";
  const std::string program = PeShapedPackage(20000);
  struct Case {
    const char* what;
    std::string content;
    int32_t state;
  } cases[] = {
      {"a captive portal's page", portal, kDownloaderFailed},
      {"a Windows program", program, kDownloaderReady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTcpServer server(kServer, kPort, ServePackage(c.content));
    FakePkgInfo info(2, {});  // failed: the fallback address is asked, no MD5
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_TRUE(downloader->Start());
    ASSERT_EQ(PollUntilSettled(downloader.get(), 90), c.state);
    EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"md5"), L"");
    EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"path"), L"");
    const std::wstring path = downloader->GetFilePath();
    if (c.state == kDownloaderFailed) {
      EXPECT_EQ(ReadFileBytes(path), std::string(c.content.size(), '\0'))
          << "reset for a fresh download";
      const auto results = logger_.events_named("pSoftDownloadResult");
      EXPECT_TRUE(results.empty()) << "never reported as downloaded";
    } else {
      EXPECT_EQ(ReadFileBytes(path), c.content);
      std::unique_ptr<HeldPackageFile> held = downloader->TakeCheckedPackage();
      ASSERT_NE(held, nullptr);
      EXPECT_EQ(held->path(), path);
    }
  }
}

// config.ini can be written by any process of the user: a recorded path outside the package
// folder, or one without a package's name, is never reused (nor read), even when its MD5 and
// version match the gateway's; the record is cleared.
TEST_F(DownloaderTest, ARecordedPathOutsideThePackageFolderIsNeverReused) {
  const std::string package = Package(4000);
  const std::wstring elsewhere = testing::FreshTestFolder(L"downloader_elsewhere");
  struct Case {
    std::wstring path;
  } cases[] = {
      {elsewhere + L"old.exe"},
      {folder_ + L"old.bin"},
      {folder_ + L"sub\\..\\old.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    ::CreateDirectoryW((folder_ + L"sub").c_str(), nullptr);
    WriteFileBytes(c.path, package);
    // Written by someone else, as a process of the user could.
    settings_.reset();
    WriteFileBytes(folder_ + L"config.ini", "");
    ::WritePrivateProfileStringW(L"General", L"md5", Utf8ToWide(Md5Hex(package)).c_str(),
                                 (folder_ + L"config.ini").c_str());
    ::WritePrivateProfileStringW(L"General", L"path", c.path.c_str(),
                                 (folder_ + L"config.ini").c_str());
    app_.set_file_version(c.path, L"1.2.0.5");
    ScriptedTcpServer server(kServer, kPort, ServePackage(package));
    FakePkgInfo info(1, {kUrl}, "1.2.0.5", Md5Hex(package));
    DownloaderPtr downloader(MakeDownloader(&info));
    EXPECT_EQ(settings_->RecordedPath(), L"") << "cleared when the settings were read";
    ASSERT_TRUE(downloader->Start());
    ASSERT_EQ(PollUntilSettled(downloader.get(), 90), kDownloaderReady);
    EXPECT_NE(downloader->GetFilePath(), c.path);
    EXPECT_GT(server.records().size(), 1u) << "downloaded, not reused";
    EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"path"), downloader->GetFilePath());
  }
}

// From the check until the package installer has started the package is held: nobody can
// change it. A package handed over a second time (an installer run that is tried again) is held
// and checked anew, and one that changed meanwhile is never handed over.
TEST_F(DownloaderTest, TheCheckedPackageIsHeldUntilItIsHandedOver) {
  const std::string package = Package(8000);
  ScriptedTcpServer server(kServer, kPort, ServePackage(package));
  FakePkgInfo info(1, {kUrl}, "1.2.0.5", Md5Hex(package));
  DownloaderPtr downloader(MakeDownloader(&info));
  EXPECT_EQ(downloader->TakeCheckedPackage(), nullptr) << "nothing is ready yet";
  ASSERT_TRUE(downloader->Start());
  ASSERT_EQ(PollUntilSettled(downloader.get(), 90), kDownloaderReady);
  const std::wstring path = downloader->GetFilePath();
  auto writable = [&path] {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return false;
    ::CloseHandle(file);
    return true;
  };
  EXPECT_FALSE(writable()) << "held since the check";
  EXPECT_FALSE(::DeleteFileW(path.c_str()));
  {
    std::unique_ptr<HeldPackageFile> held = downloader->TakeCheckedPackage();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->path(), path);
    EXPECT_FALSE(writable()) << "still held by whoever took it";
  }
  EXPECT_TRUE(writable()) << "let go once the taker is done";
  {
    std::unique_ptr<HeldPackageFile> again = downloader->TakeCheckedPackage();
    ASSERT_NE(again, nullptr) << "held and checked anew";
    EXPECT_FALSE(writable());
  }
  // Replaced after its check: never handed over, the download failed and starts afresh.
  WriteFileBytes(path, "MZ replaced by someone else");
  EXPECT_EQ(downloader->TakeCheckedPackage(), nullptr);
  EXPECT_EQ(downloader->Poll(), kDownloaderFailed);
  EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"path"), L"") << "the record is dropped";
  ASSERT_TRUE(downloader->Start());
  ASSERT_EQ(PollUntilSettled(downloader.get(), 90), kDownloaderReady);
  EXPECT_EQ(ReadFileBytes(path), package);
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
