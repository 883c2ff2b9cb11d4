// The progress page and its tick: the widget table, the percentages of the download and install
// phases, the package installer's command line and exit code, the failure messages and counters
// with their dialogs, completion, hiding into the notification area and the real 50 ms timer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/support/file_system.h"
#include "core/support/text_convert.h"
#include "net/downloader.h"
#include "pages/progress_view.h"
#include "pages/shell_open.h"
#include "tests/pages/page_test_host.h"
#include "ui/progress_resource.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

using testing::ScopedRecordingLogger;
using testing::TempFolder;
using testing::TestHost;
using testing::TestSkin;

// Limit for waiting on the package installer, on the real timer and on answered dialogs.
constexpr uint32_t kWaitMs = 20000;

// A downloader whose answers the test sets. Owned by the test; the page only releases it.
class FakeDownloader : public IDownloader {
 public:
  bool Start() override {
    ++starts;
    return start_ok;
  }
  bool Reserved1() override { return false; }
  bool Reserved2() override { return false; }
  bool Reserved3() override { return false; }
  // Progress and state are atomics set by the test, while polling happens on the test thread.
  int32_t GetProgress() override { return progress.load(); }
  int32_t Poll() override {
    ++polls;
    return state.load();
  }
  // Only records the release; the object belongs to the fixture, so the page never frees it.
  void Release() override { released = true; }
  std::wstring GetFilePath() override { return path; }
  std::string GetUrl() override { return url; }
  // Each call is counted. When check_ok is false it returns nothing, which is how a package that
  // fails its second check is simulated.
  std::unique_ptr<HeldPackageFile> TakeCheckedPackage() override {
    ++takes;
    return check_ok ? HeldPackageFile::Open(path) : nullptr;
  }

  // Poll returns this each tick. Tests change it to move the page between running, ready and
  // failed.
  std::atomic<int32_t> state{kDownloaderRunning};
  std::atomic<int> takes{0};
  bool check_ok = true;
  std::atomic<int32_t> progress{0};
  std::atomic<int> starts{0};
  std::atomic<int> polls{0};
  std::atomic<bool> released{false};
  bool start_ok = true;
  std::wstring path;
  // The address the download reminder opens; one test changes it before the final failure.
  std::string url = "https://127.20.0.3/pkg/install.exe";
};

// The names of the notification icon operations and the record of the last one.
struct IconLog {
  std::vector<std::string> operations;
  NOTIFYICONDATAW last{};
};

class ProgressViewTest : public ::testing::Test {
 protected:
  // The failure counters are static on CProgressView, so each test starts them at zero. The
  // notification icon and shell opening are replaced by recorders. The page reads the fixture's
  // clock, and manual ticks mean only ProgressTick calls advance it.
  ProgressViewTest() {
    CProgressView::ResetFailureCountersForTesting();
    SetNotifyIconForTesting([this](DWORD message, NOTIFYICONDATAW* data) {
      icons_.operations.push_back(message == NIM_ADD      ? "add"
                                  : message == NIM_DELETE ? "delete"
                                                          : "other");
      icons_.last = *data;
      return true;
    });
    SetShellOpenForTesting([this](const std::wstring& target) {
      shell_.push_back(target);
      return true;
    });
    view_ = std::make_unique<CProgressView>(host_.window(), skin_.get());
    // Every request returns the same fixture object, so a restart starts it again and starts
    // reaches 2.
    view_->set_downloader_factory([this] { return &downloader_; });
    view_->set_clock([this] { return now_.load(); });
    view_->set_manual_ticks_for_testing(true);
    host_.set_view(view_.get());
    ::ShowWindow(host_.window(), SW_SHOW);
    // Both paths contain spaces, so the installer's command line must quote them.
    package_ = temp_ / L"pkg folder\\fake setup.exe";
    folder_ = temp_ / L"install dir";
    MakeDirectories(temp_ / L"pkg folder");
    MakeDirectories(folder_);
    // A test program copied in as the package. The tests read the command line it writes into the
    // install folder, and the exit code it takes from exit_code.txt there.
    EXPECT_TRUE(::CopyFileW(L"C:\\build\\bin\\fake_package.exe", package_.c_str(), FALSE))
        << testing::LastErrorText();
    downloader_.path = package_;
  }
  // Runs before the destructor, while the view and logger still exist.
  void TearDown() override { testing::ExpectCatalogued(*log_); }
  ~ProgressViewTest() override {
    ::DeleteFileW((folder_ + L"\\hold").c_str());
    // The view is detached before it is destroyed, so messages arriving during its teardown are
    // not passed to it.
    host_.set_view(nullptr);
    view_.reset();
    SetNotifyIconForTesting(nullptr);
    SetShellOpenForTesting(nullptr);
  }

  // One tick, then the messages it posted.
  void Tick() {
    view_->ProgressTick();
    testing::Pump();
  }
  // Ticks until the package installer has ended and the tick has seen it.
  void TickUntilInstallerEnds() {
    // Ends when the page no longer installs, has finished, or has asked for a page.
    EXPECT_TRUE(testing::PumpUntil(
        [this] {
          view_->ProgressTick();
          return !view_->installing() || view_->finished() || !host_.pages().empty();
        },
        kWaitMs));
    testing::Pump();
  }
  std::string CommandLine() { return testing::ReadFileBytes(folder_ + L"\\command_line.txt"); }
  // One "window/button" code per reported click, in order.
  std::vector<std::string> ClickCodes() {
    std::vector<std::string> out;
    for (const auto& c : log_->clicks())
      out.push_back(c.window + "/" + c.button);
    return out;
  }

  ScopedRecordingLogger log_;
  TestSkin skin_;
  TestHost host_{&*log_};
  TempFolder temp_;
  FakeDownloader downloader_;
  // Milliseconds; tests add to it to move the install phase without waiting.
  std::atomic<uint32_t> now_{1000000};
  IconLog icons_;
  std::vector<std::wstring> shell_;
  std::wstring package_;
  std::wstring folder_;
  std::unique_ptr<CProgressView> view_;
};

// Every styled widget's four styles against the page's table; unlisted fields keep the defaults.
TEST_F(ProgressViewTest, WidgetStylesFollowTheTable) {
  using testing::AllStates;
  using testing::PerState;
  using testing::StyleOf;
  const std::string def = testing::DefaultStyle();
  // Alpha 0, so this colour draws nothing.
  constexpr uint32_t kClear = 0x00FFFFFF;
  constexpr uint32_t kGrey = 0xFFC0C0C0;  // the field default border colour
  // The hide link's style: right-aligned, size 14, no fill. Only the text's alpha changes between
  // states: 0xCC normal, 0xA6 hover, 0x91 pressed, and 0xCC again when disabled.
  const auto hide = [](uint32_t text) {
    return StyleOf(text, kClear, kGrey, 14, false, kAlignFar);
  };
  // Indexes follow the full widget list, so 1, 3, 6, 10 and 12 are the only styled widgets.
  const std::vector<std::string> rows = {
      PerState(1, 0, StyleOf(0xFF000000, 0xFFFFFFFF, 0xFFFAFAFA, 16), def, def, def),
      AllStates(3, 3, def),
      PerState(6, 1, hide(0xCCFFFFFF), hide(0xA6FFFFFF), hide(0x91FFFFFF), hide(0xCCFFFFFF)),
      PerState(10, 5, StyleOf(0xFF4D4D4D, kClear, kGrey, 14), def, def, def),
      PerState(12, 2, StyleOf(0xFF474747, 0xFFE0E0E0, kGrey, 16), def, def, def),
  };
  EXPECT_EQ(testing::StyleRows(*view_), rows);
}

TEST_F(ProgressViewTest, WidgetTableAndLayout) {
  // Each row is type/id/text/visibility, and for buttons also the state. The hide button is the
  // only button and starts in state 0; the status text starts at 0%.
  const std::vector<std::string> rows = {
      "9/6//v",
      "0/0//v",
      "9/6//v",
      "4/3//v",
      "9/6//v",
      "10/7//v",
      "2/1/隐藏窗口/v/0",
      "10/7//v",
      "9/6//v",
      "10/7//v",
      "5/5/正在安装，请不要关闭：0%/v",
      "10/7//v",
      "7/2//v",
      "10/7//v",
  };
  EXPECT_EQ(testing::WidgetRows(*view_), rows);
  // The banner takes the top 600 by 300 (its 2:1 shape fits exactly); the hide link sits in a
  // strip about 25 high at its top right; the bar is about 8 high and 504 wide.
  EXPECT_EQ(view_->widget(3)->rect(), (WidgetRect{0, 0, 600, 300}));
  const WidgetRect& hide = view_->widget(6)->rect();
  EXPECT_NEAR(hide.height(), 25, 1);
  // The hide link ends 20 pixels before the 600-wide right edge.
  EXPECT_EQ(hide.right, 580);
  EXPECT_EQ(hide.top, 24);
  const WidgetRect& bar = view_->widget(12)->rect();
  EXPECT_NEAR(bar.height(), 8, 1);
  EXPECT_EQ(bar.width(), 504);
  EXPECT_TRUE(testing::PageEvents(*log_).empty()) << "the page reports nothing when built";
}

TEST_F(ProgressViewTest, DownloadPhaseFillsZeroToEighty) {
  // The download starts at once, and its tick timer runs from then on.
  view_->StartDownload(folder_);
  EXPECT_EQ(downloader_.starts.load(), 1);
  EXPECT_TRUE(view_->timer_running());
  downloader_.progress = 50;
  Tick();
  // 50 × 80 / 100 = 40, and the bar fill is 504 × 40 / 100 = 201 pixels wide.
  EXPECT_EQ(view_->percentage(), 40u);
  EXPECT_EQ(view_->status_text(), L"正在安装，请不要关闭：40%");
  auto* bar = dynamic_cast<CProgressResource*>(view_->widget(12));
  EXPECT_EQ(bar->bar_rect().width(), 504 * 40 / 100);
  EXPECT_TRUE(testing::SaveScreenshot(host_.window(), L"page3_progress"));
  downloader_.progress = 100;
  Tick();
  EXPECT_EQ(view_->percentage(), 80u);
  // Reaching 80% ends only the download phase; no page is asked for.
  EXPECT_TRUE(host_.pages().empty());
}

TEST_F(ProgressViewTest, InstallPhaseCountsSecondsAndFinishes) {
  // While this file exists the package keeps running, so the install phase can be timed.
  testing::WriteFileBytes(folder_ + L"\\hold", "");
  view_->StartDownload(folder_);
  view_->SetExperience(true);
  downloader_.state = kDownloaderReady;
  // The ready state makes the first tick take the checked package and start the installer.
  Tick();
  ASSERT_TRUE(view_->installing());
  EXPECT_EQ(log_->events("vSoftInstallStart").size(), 1u);
  Tick();
  EXPECT_EQ(view_->percentage(), 80u);
  now_ += 5000;
  Tick();
  // 5000 ms on the page clock adds 5 whole seconds: 80 + 5 = 85.
  EXPECT_EQ(view_->percentage(), 85u);
  EXPECT_EQ(view_->status_text(), L"正在安装，请不要关闭：85%");
  now_ += 15000;
  Tick();
  // 20000 ms in all would be 100, but the value is capped at 99.
  EXPECT_EQ(view_->percentage(), 99u);
  now_ += 600000;
  Tick();
  EXPECT_EQ(view_->percentage(), 99u);
  ::DeleteFileW((folder_ + L"\\hold").c_str());
  TickUntilInstallerEnds();
  // A successful install asks for page 4.
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{4});
  EXPECT_EQ(view_->percentage(), 99u) << "100 % is never shown";
  EXPECT_FALSE(view_->timer_running());
  // Ticks still queued behind the completion change nothing.
  ::PostMessageW(host_.window(), WM_PROGRESS_TICK, 0, 0);
  testing::Pump();
  EXPECT_EQ(view_->percentage(), 99u);
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{4});
  // The quoted package path, silent switches, then the quoted install folder. With the plan
  // accepted, no -noexperience appears.
  EXPECT_EQ("\"" + testing::Narrow(package_) +
                "\" /SILENT /VERYSILENT /SP- /noicons -nowelcome /DIR=\"" +
                testing::Narrow(folder_) + "\"",
            CommandLine());
  EXPECT_TRUE(log_->events("vSoftInstallError").empty());
  EXPECT_EQ(downloader_.takes.load(), 1) << "one checked package per installer start";
}

TEST_F(ProgressViewTest, DeclinedPlanAddsNoExperience) {
  view_->StartDownload(folder_);
  view_->SetExperience(false);
  downloader_.state = kDownloaderReady;
  Tick();
  TickUntilInstallerEnds();
  // A declined plan adds -noexperience just before -nowelcome.
  EXPECT_EQ(CommandLine(), "\"" + testing::Narrow(package_) +
                               "\" /SILENT /VERYSILENT /SP- /noicons -noexperience -nowelcome "
                               "/DIR=\"" +
                               testing::Narrow(folder_) + "\"");
}

TEST_F(ProgressViewTest, InstallerErrorIsReportedWithItsCode) {
  // Kept by the host, so the failure is recorded instead of reaching the page's failure dialog.
  host_.kept().insert(WM_INSTALL_FAILED);
  // The package exits with this code, and the page reports it unchanged as decimal text.
  testing::WriteFileBytes(folder_ + L"\\exit_code.txt", "3221225477");
  view_->StartDownload(folder_);
  downloader_.state = kDownloaderReady;
  Tick();
  TickUntilInstallerEnds();
  const auto errors = log_->events("vSoftInstallError");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].strings.at("error_status"), "3221225477");
  EXPECT_EQ(host_.kept_messages(), std::vector<UINT>{WM_INSTALL_FAILED});
  EXPECT_FALSE(view_->timer_running());
  EXPECT_FALSE(view_->installing());
  // The stopped tick does nothing more.
  Tick();
  EXPECT_EQ(host_.kept_messages().size(), 1u);
}

TEST_F(ProgressViewTest, InstallerThatCannotStartTakesTheInstallFailurePath) {
  host_.kept().insert(WM_INSTALL_FAILED);
  // Held and handed over, but no program the system can start.
  ASSERT_TRUE(testing::WriteFileBytes(package_, "not a program"));
  view_->StartDownload(folder_);
  downloader_.state = kDownloaderReady;
  Tick();
  EXPECT_EQ(log_->events("vSoftInstallStart").size(), 1u);
  Tick();
  const auto errors = log_->events("vSoftInstallError");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].strings.at("error_status"), "0");
  EXPECT_EQ(host_.kept_messages(), std::vector<UINT>{WM_INSTALL_FAILED});
  EXPECT_FALSE(view_->timer_running());
}

TEST_F(ProgressViewTest, DownloadFailureStopsTheTick) {
  host_.kept().insert(WM_DOWNLOAD_FAILED);
  // Both states count as download failures. The second Tick in each round shows that the stopped
  // tick posts no second message.
  for (int32_t failed : {kDownloaderFailed, kDownloaderDestroying}) {
    SCOPED_TRACE(failed);
    host_.Clear();
    downloader_.state = kDownloaderRunning;
    view_->StartDownload(folder_);
    downloader_.state = failed;
    Tick();
    Tick();
    EXPECT_EQ(host_.kept_messages(), std::vector<UINT>{WM_DOWNLOAD_FAILED});
    EXPECT_FALSE(view_->timer_running());
  }
  const auto results = log_->events("pSoftDownloadResult");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].strings.at("soft_download_status"), "下载失败");
  // A failed download reports −1 as its time and carries just these two properties.
  EXPECT_EQ(results[0].ints.at("download_time"), -1);
  EXPECT_EQ(results[0].property_count(), 2u);
  EXPECT_EQ(downloader_.starts.load(), 2) << "one downloader, started again";
}

// A ready package that cannot be held and checked again (replaced or removed since its check)
// is never started: the tick takes the download-failure path.
TEST_F(ProgressViewTest, APackageThatFailsItsCheckIsNeverStarted) {
  host_.kept().insert(WM_DOWNLOAD_FAILED);
  downloader_.check_ok = false;
  view_->StartDownload(folder_);
  downloader_.state = kDownloaderReady;
  Tick();
  Tick();
  // The check is tried once; the stopped tick does not try again.
  EXPECT_EQ(downloader_.takes.load(), 1);
  EXPECT_EQ(host_.kept_messages(), std::vector<UINT>{WM_DOWNLOAD_FAILED});
  EXPECT_FALSE(view_->installing());
  EXPECT_FALSE(view_->timer_running());
  EXPECT_TRUE(log_->events("vSoftInstallStart").empty());
  const auto results = log_->events("pSoftDownloadResult");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].strings.at("soft_download_status"), "下载失败");
  EXPECT_FALSE(FileExists(folder_ + L"\\command_line.txt")) << "nothing was started";
}

TEST_F(ProgressViewTest, UnknownDownloaderStatesAreIgnored) {
  host_.kept().insert(WM_PROGRESS_TICK);
  view_->StartDownload(folder_);
  // 6 is outside the states the page handles; that tick posts nothing.
  downloader_.state = 6;
  Tick();
  EXPECT_TRUE(host_.kept_messages().empty());
  downloader_.state = kDownloaderCreated;
  Tick();
  // The created state posts one tick message.
  EXPECT_EQ(host_.kept_messages(), std::vector<UINT>{WM_PROGRESS_TICK});
  EXPECT_TRUE(testing::PageEvents(*log_).empty());
}

TEST_F(ProgressViewTest, DownloaderThatCannotStartFailsAtOnce) {
  host_.kept().insert(WM_DOWNLOAD_FAILED);
  // A start that fails posts the failure from StartDownload itself, before any tick.
  downloader_.start_ok = false;
  view_->StartDownload(folder_);
  testing::Pump();
  EXPECT_EQ(host_.kept_messages(), std::vector<UINT>{WM_DOWNLOAD_FAILED});
  EXPECT_FALSE(view_->timer_running());
}

TEST_F(ProgressViewTest, RealTimerTicksEveryFiftyMilliseconds) {
  view_->set_manual_ticks_for_testing(false);
  host_.kept().insert(WM_PROGRESS_TICK);
  host_.kept().insert(WM_DOWNLOAD_FAILED);
  view_->StartDownload(folder_);
  ASSERT_TRUE(view_->timer_running());
  // Waits for at least three tick messages from the real timer; these are kept, not passed to the
  // view.
  EXPECT_TRUE(testing::PumpUntil([this] { return host_.kept_messages().size() >= 3; }, kWaitMs));
  downloader_.state = kDownloaderFailed;
  EXPECT_TRUE(testing::PumpUntil([this] { return !view_->timer_running(); }, kWaitMs));
  const int polls = downloader_.polls.load();
  ::Sleep(300);
  testing::Pump();
  // 300 ms is six timer periods with no poll after the failing tick.
  EXPECT_EQ(downloader_.polls.load(), polls) << "the failing tick was the last";
  size_t failures = 0;
  for (UINT m : host_.kept_messages())
    failures += m == WM_DOWNLOAD_FAILED ? 1 : 0;
  EXPECT_EQ(failures, 1u);
}

TEST_F(ProgressViewTest, HideIntoTheNotificationAreaAndRestore) {
  view_->StartDownload(folder_);
  testing::ClickWidget(host_.window(), *view_->FindWidget(CProgressView::kHideId));
  EXPECT_FALSE(::IsWindowVisible(host_.window()));
  EXPECT_TRUE(view_->icon_shown());
  ASSERT_EQ(icons_.operations, std::vector<std::string>{"add"});
  EXPECT_EQ(icons_.last.cbSize, 956u);
  EXPECT_EQ(icons_.last.hWnd, host_.window());
  EXPECT_EQ(icons_.last.uID, 0u);
  EXPECT_EQ(icons_.last.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
  EXPECT_EQ(icons_.last.uCallbackMessage, WM_TRAY_NOTIFY);
  EXPECT_EQ(std::wstring(icons_.last.szTip), L"Tavrin Orvik软件已最小化，点击弹出");
  // Moves over the icon and other mouse messages do nothing.
  for (LPARAM other : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK})
    ::PostMessageW(host_.window(), WM_TRAY_NOTIFY, 0, other);
  ::PostMessageW(host_.window(), WM_TRAY_NOTIFY, 1, WM_LBUTTONUP);  // another icon
  testing::Pump();
  EXPECT_FALSE(::IsWindowVisible(host_.window()));
  // Both left and right releases restore the window. Before the right-button round the window is
  // hidden again. A repeated message finds no icon and changes nothing.
  for (LPARAM button : {WM_LBUTTONUP, WM_RBUTTONUP}) {
    if (button == WM_RBUTTONUP)
      testing::ClickWidget(host_.window(), *view_->FindWidget(CProgressView::kHideId));
    ::PostMessageW(host_.window(), WM_TRAY_NOTIFY, 0, button);
    ::PostMessageW(host_.window(), WM_TRAY_NOTIFY, 0, button);  // the second finds no icon
    testing::Pump();
    EXPECT_TRUE(::IsWindowVisible(host_.window()));
    EXPECT_FALSE(view_->icon_shown());
  }
  EXPECT_EQ(icons_.operations, (std::vector<std::string>{"add", "delete", "add", "delete"}));
  // Each hide and each restore reports one click, alternating 0001 and 0002.
  EXPECT_EQ(ClickCodes(),
            (std::vector<std::string>{"0003/0001", "0003/0002", "0003/0001", "0003/0002"}));
}

TEST_F(ProgressViewTest, WithoutANotificationAreaTheWindowStays) {
  // Adding the icon fails here, so hiding would leave no way back.
  SetNotifyIconForTesting([](DWORD, NOTIFYICONDATAW*) { return false; });
  view_->StartDownload(folder_);
  testing::ClickWidget(host_.window(), *view_->FindWidget(CProgressView::kHideId));
  EXPECT_TRUE(::IsWindowVisible(host_.window())) << "nothing could bring it back";
  EXPECT_FALSE(view_->icon_shown());
  EXPECT_EQ(ClickCodes(), std::vector<std::string>{"0003/0001"});
}

TEST_F(ProgressViewTest, RealNotificationAreaNeverLosesTheWindow) {
  SetNotifyIconForTesting(nullptr);
  view_->StartDownload(folder_);
  testing::ClickWidget(host_.window(), *view_->FindWidget(CProgressView::kHideId));
  // Either hidden with an icon to bring it back, or still on the screen.
  EXPECT_NE(view_->icon_shown(), ::IsWindowVisible(host_.window()) != FALSE);
  ::PostMessageW(host_.window(), WM_TRAY_NOTIFY, 0, WM_LBUTTONUP);
  testing::Pump();
  EXPECT_TRUE(::IsWindowVisible(host_.window()));
  EXPECT_FALSE(view_->icon_shown());
}

TEST_F(ProgressViewTest, CompletionWhileHiddenShowsTheWindow) {
  view_->StartDownload(folder_);
  testing::ClickWidget(host_.window(), *view_->FindWidget(CProgressView::kHideId));
  ASSERT_FALSE(::IsWindowVisible(host_.window()));
  downloader_.state = kDownloaderReady;
  Tick();
  TickUntilInstallerEnds();
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{4});
  // Completion brings the window back and removes the icon before page 4.
  EXPECT_TRUE(::IsWindowVisible(host_.window()));
  EXPECT_FALSE(view_->icon_shown());
}

TEST_F(ProgressViewTest, BringToFrontRemovesTheIcon) {
  view_->StartDownload(folder_);
  testing::ClickWidget(host_.window(), *view_->FindWidget(CProgressView::kHideId));
  ::PostMessageW(host_.window(), WM_SHOW_FRONT, 0, 0);
  testing::Pump();
  EXPECT_TRUE(::IsWindowVisible(host_.window()));
  EXPECT_FALSE(view_->icon_shown());
  EXPECT_EQ(icons_.operations, (std::vector<std::string>{"add", "delete"}));
}

// Drives one failure of `kind` through the page with the given answer to its dialog.
class ProgressFailureTest : public ProgressViewTest {
 protected:
  // The answerer is created before the failure is posted, so it is already watching when the
  // dialog opens. The wait ends only after the dialog window is gone, so the next call starts
  // clean.
  void Fail(UINT kind, const wchar_t* dialog_class, int32_t answer, bool* quit) {
    testing::DialogAnswerer answerer({{dialog_class, answer}});
    ::PostMessageW(host_.window(), kind, 0, 0);
    *quit = false;
    // Answered, and the page has deleted the dialog after its loop.
    EXPECT_TRUE(testing::PumpUntil(
        [&] { return answerer.answered() == 1 && !::IsWindow(answerer.windows()[0]); }, kWaitMs,
        quit));
  }
};

TEST_F(ProgressFailureTest, DownloadFailuresRetryTwiceThenRemind) {
  view_->StartDownload(folder_);
  bool quit = false;
  // Button 1 retries at once; the same downloader is started again.
  Fail(WM_DOWNLOAD_FAILED, L"ProgressChildCloseWnd", 1, &quit);
  EXPECT_EQ(downloader_.starts.load(), 2) << "立即重试 starts the download again";
  EXPECT_TRUE(view_->timer_running());
  EXPECT_FALSE(quit);
  // Button 2 retries later, which asks for page 1.
  Fail(WM_DOWNLOAD_FAILED, L"ProgressChildCloseWnd", 2, &quit);
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{1}) << "稍后重试 goes back to the start page";
  EXPECT_FALSE(quit);
  downloader_.url = "https://127.20.0.3/cdn/package.exe";
  // The third download failure opens the reminder. It opens the downloader's current address and
  // ends the run with WM_QUIT.
  Fail(WM_DOWNLOAD_FAILED, L"ProgressDReminderWnd", 1, &quit);
  EXPECT_TRUE(quit) << "the installer ends after the final reminder";
  EXPECT_EQ(log_->opened_urls(), std::vector<std::string>{"https://127.20.0.3/cdn/package.exe"});
  EXPECT_EQ(ClickCodes(), (std::vector<std::string>{"0007/0001", "0007/0002", "0010/0001"}));
  EXPECT_EQ(CProgressView::download_failures(), 3);
}

TEST_F(ProgressFailureTest, InstallFailuresRetryTwiceThenRemind) {
  view_->StartDownload(folder_);
  bool quit = false;
  // Install failures use the same dialog class, but with answers 2 then 1. Only the retry starts
  // the download again.
  Fail(WM_INSTALL_FAILED, L"ProgressChildCloseWnd", 2, &quit);
  Fail(WM_INSTALL_FAILED, L"ProgressChildCloseWnd", 1, &quit);
  EXPECT_EQ(downloader_.starts.load(), 2);
  EXPECT_FALSE(quit);
  // The install reminder hands the package path to the shell.
  Fail(WM_INSTALL_FAILED, L"ProgressIReminderWnd", 1, &quit);
  EXPECT_TRUE(quit);
  EXPECT_EQ(shell_, std::vector<std::wstring>{package_});
  EXPECT_EQ(ClickCodes(), (std::vector<std::string>{"0008/0002", "0008/0001", "0011/0001"}));
  EXPECT_EQ(CProgressView::install_failures(), 3);
  EXPECT_EQ(CProgressView::download_failures(), 0) << "the kinds count apart";
}

}  // namespace
}  // namespace tavrin
