// The downloader with a publisher pin, on loopback (127.47.0.22): a package must pass its MD5
// and carry a valid signature by a pinned publisher; anything else ends like a wrong MD5 (state
// 5, the file reset, nothing recorded), and a recorded package that fails is not reused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/store/settings_file.h"
#include "core/support/text_convert.h"
#include "deployment/values.h"
#include "net/downloader.h"
#include "telemetry/md5.h"
#include "tests/common/win_test_util.h"
#include "tests/net/download_fakes.h"
#include "tests/net/downloader_test_support.h"
#include "tests/net/loopback_peers.h"
#include "tests/net/net_test_support.h"
#include "tests/net/range_server.h"

namespace tavrin {
namespace {

using testing::FakeAppInfo;
using testing::FakePkgInfo;
using testing::PollUntilSettled;
using testing::ReadGeneral;
using testing::ScriptedTcpServer;
using testing::ServePackage;

constexpr char kServer[] = "127.47.0.22";
constexpr uint16_t kPort = 8102;
const std::string kUrl = "http://127.47.0.22:8102/download/TavrinOrvik.exe";
const wchar_t kSigned[] = L"C:\\build\\bin\\TavrinOrvikPackage.exe";
const wchar_t kUnsigned[] = L"C:\\build\\package_variants\\unsigned.exe";
const wchar_t kOtherPublisher[] = L"C:\\build\\package_variants\\other_publisher.exe";
const wchar_t kTampered[] = L"C:\\build\\package_variants\\tampered.exe";
size_t Gets(ScriptedTcpServer& server) {
  size_t gets = 0;
  for (const auto& r : server.records())
    gets += r.compare(0, 4, "GET ") == 0 ? 1 : 0;
  return gets;
}

struct ReleaseDownloader {
  void operator()(IDownloader* d) const { d->Release(); }
};
using DownloaderPtr = std::unique_ptr<IDownloader, ReleaseDownloader>;

class DownloaderPublisherTest : public testing::NetTest {
 protected:
  void SetUp() override {
    testing::NetTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = testing::FreshTestFolder(L"publisher_" + std::wstring(info->name(), info->name() +
                                                                    strlen(info->name())));
    ASSERT_TRUE(ParsePublisherKeys(deployment::kPublisherKeys, &keys_));
    ASSERT_FALSE(keys_.empty()) << "the local profile pins its test publisher";
    settings_ = std::make_unique<SettingsFile>(folder_ + L"config.ini");
  }

  IDownloader* MakeDownloader(FakePkgInfo* info, bool pinned = true) {
    DownloadSources sources = testing::TestDownloadSources(
        info, &app_, settings_.get(), folder_, "http://127.47.0.22:8102/fallback.exe");
    if (pinned)
      sources.publisher_keys = keys_;
    return CreateDownloader(sources);
  }

  // The "soft_download_status" of every "pSoftDownloadResult" after the first `from` events.
  std::vector<std::string> DownloadResults(size_t from) {
    std::vector<std::string> out;
    const auto events = logger_.events();
    for (size_t i = from; i < events.size(); ++i) {
      if (events[i].name == "pSoftDownloadResult")
        out.push_back(events[i].strings.at("soft_download_status"));
    }
    return out;
  }

  std::wstring folder_;
  std::vector<PublisherKey> keys_;
  FakeAppInfo app_;
  std::unique_ptr<SettingsFile> settings_;
};

// Every package announced with its own, right MD5: only the pinned publisher's unchanged
// package becomes ready and is recorded; the others fail every try like a wrong MD5.
TEST_F(DownloaderPublisherTest, OnlyThePinnedPublishersPackageIsReady) {
  struct Case {
    const wchar_t* file;
    SignatureOutcome outcome;
  } cases[] = {
      {kSigned, SignatureOutcome::kAccepted},
      {kUnsigned, SignatureOutcome::kNoSignature},
      {kOtherPublisher, SignatureOutcome::kUnpinnedPublisher},
      {kTampered, SignatureOutcome::kInvalidSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Narrow(c.file));
    const std::string package = testing::ReadFileBytes(c.file);
    ASSERT_FALSE(package.empty());
    ScriptedTcpServer server(kServer, kPort, ServePackage(package));
    FakePkgInfo info(1, {kUrl}, "9.9.9.9", Md5Hex(package));
    DownloaderPtr downloader(MakeDownloader(&info));
    auto* impl = static_cast<CDownloader*>(downloader.get());
    const bool accepted = c.outcome == SignatureOutcome::kAccepted;
    for (int attempt = 0; attempt < (accepted ? 1 : 2); ++attempt) {
      const size_t seen = logger_.events().size();
      ASSERT_TRUE(downloader->Start());
      const int32_t state = PollUntilSettled(downloader.get(), 90);
      EXPECT_EQ(impl->last_publisher_check().outcome, c.outcome)
          << SignatureOutcomeName(impl->last_publisher_check().outcome);
      const std::wstring path = downloader->GetFilePath();
      if (accepted) {
        EXPECT_EQ(state, kDownloaderReady);
        EXPECT_EQ(testing::ReadFileBytes(path), package);
        EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"md5"), Utf8ToWide(Md5Hex(package)));
        EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"path"), path);
        EXPECT_EQ(DownloadResults(seen), std::vector<std::string>{"下载成功"});
        EXPECT_FALSE(impl->last_publisher_check().signer.empty());
      } else {
        // As a wrong MD5: failed, the file reset for a fresh download, nothing recorded, no
        // success reported (the page reports the failure).
        EXPECT_EQ(state, kDownloaderFailed);
        EXPECT_EQ(testing::ReadFileBytes(path), std::string(package.size(), '\0'));
        EXPECT_EQ(downloader->GetProgress(), 0);
        EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"md5"), L"");
        EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"path"), L"");
        EXPECT_TRUE(DownloadResults(seen).empty());
      }
    }
    server.Stop();
    // A refused package is fetched whole again on the next try.
    EXPECT_EQ(Gets(server), accepted ? 2u : 4u);
  }
}

// Without a pin the same unsigned package is ready on its MD5 alone.
TEST_F(DownloaderPublisherTest, WithoutAPinTheMd5Decides) {
  const std::string package = testing::ReadFileBytes(kUnsigned);
  ScriptedTcpServer server(kServer, kPort, ServePackage(package));
  FakePkgInfo info(1, {kUrl}, "9.9.9.9", Md5Hex(package));
  DownloaderPtr downloader(MakeDownloader(&info, false));
  ASSERT_TRUE(downloader->Start());
  EXPECT_EQ(PollUntilSettled(downloader.get(), 90), kDownloaderReady);
  EXPECT_EQ(static_cast<CDownloader*>(downloader.get())->last_publisher_check().outcome,
            SignatureOutcome::kUnavailable);  // never checked
}

// A recorded package (its record and MD5 intact, as an unelevated program could leave them) is
// reused only when it is the pinned publisher's; otherwise the record is dropped and the
// package is fetched: here the CDN serves the same refused file, so the download fails too.
TEST_F(DownloaderPublisherTest, ARecordedPackageIsReusedOnlyWhenThePublishersOwn) {
  struct Case {
    const wchar_t* file;
    bool reused;
  } cases[] = {
      {kSigned, true},
      {kUnsigned, false},
      {kOtherPublisher, false},
      {kTampered, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Narrow(c.file));
    const size_t seen = logger_.events().size();
    const std::string package = testing::ReadFileBytes(c.file);
    const std::wstring recorded = folder_ + L"recorded.exe";
    ASSERT_TRUE(testing::WriteFileBytes(recorded, package));
    ASSERT_TRUE(settings_->StorePackageRecord(Utf8ToWide(Md5Hex(package)), recorded, true));
    app_.set_file_version(recorded, L"2.0.1.5");
    ScriptedTcpServer server(kServer, kPort, ServePackage(package));
    FakePkgInfo info(1, {kUrl}, "2.0.1.5", Md5Hex(package));
    DownloaderPtr downloader(MakeDownloader(&info));
    ASSERT_TRUE(downloader->Start());
    const int32_t state = PollUntilSettled(downloader.get(), 90);
    server.Stop();
    if (c.reused) {
      EXPECT_EQ(state, kDownloaderReady);
      EXPECT_EQ(downloader->GetFilePath(), recorded);
      EXPECT_EQ(Gets(server), 0u);
      EXPECT_EQ(DownloadResults(seen), std::vector<std::string>{"存在本地文件"});
    } else {
      EXPECT_EQ(state, kDownloaderFailed);
      EXPECT_EQ(Gets(server), 2u);  // not reused: fetched, and refused again
      EXPECT_TRUE(DownloadResults(seen).empty());
      EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"md5"), L"");
      EXPECT_EQ(ReadGeneral(folder_ + L"config.ini", L"path"), L"");
    }
  }
}

}  // namespace
}  // namespace tavrin
