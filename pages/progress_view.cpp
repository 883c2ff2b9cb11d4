/*
 * Runs the progress page: it downloads the package, runs its installer hidden, shows the
 * percentage, can hide into the notification area and handles failures with retry or final
 * reminder dialogs. A multimedia timer thread calls TimerProc and ProgressTick, which drive the
 * downloader and installer under lock_ and only post messages back. The UI thread then refreshes
 * the bar, completes the page or shows a dialog. lock_ guards the timer id and flags, the phase
 * flags, the installer and the icon record. StopTimer must run without lock_ held.
 */
#include "pages/progress_view.h"

#include <deployment/values.h>

#include "core/install/install_rules.h"
#include "core/support/failure.h"
#include "core/support/process.h"
#include "core/support/support_log.h"
#include "core/support/system_info.h"
#include "core/support/text_util.h"
#include "net/downloader.h"
#include "pages/download_reminder_window.h"
#include "pages/error_window.h"
#include "pages/install_reminder_window.h"
#include "pages/page_styles.h"
#include "pages/progress_rules.h"
#include "telemetry/logger_server.h"
#include "ui/button_resource.h"
#include "ui/image_resource.h"
#include "ui/modal_dialog.h"
#include "ui/movie_resource.h"
#include "ui/progress_resource.h"
#include "ui/resource_manager.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

constexpr char kWindowCode[] = "0003";
constexpr WPARAM kStartPage = 1;
constexpr WPARAM kFinishPage = 4;
constexpr UINT kTimerResolutionMs = 1000;
constexpr int kProgramIconId = 102;
constexpr uint16_t kGatewayPort = 80;
constexpr char kBannerConfigPath[] = "/applicationService/app/installerConfig?appId=52806034";
constexpr wchar_t kTrayTip[] = L"Tavrin Orvik软件已最小化，点击弹出";
// The full record of Windows Vista and later; XP refuses a record larger than its own.
constexpr DWORD kNotifyIconRecordSize = 956;
constexpr DWORD kXpNotifyIconRecordSize = 952;
// The build's NOTIFYICONDATAW must be the 952-byte record; Hide picks which of the two sizes to
// announce in cbSize.
static_assert(sizeof(NOTIFYICONDATAW) == kXpNotifyIconRecordSize, "XP notification icon record");
// Exit code reported for a package installer that could not be started and left no error.
constexpr uint32_t kUnknownLaunchFailure = 1;

// Process-wide failure counters; UI thread.
int32_t g_download_failures = 0;
// StartDownload and a retry reset neither counter, so failures add up across attempts until
// kFailuresBeforeReminder is reached.
int32_t g_install_failures = 0;

// A function-local static, so the test hook exists on first use; an empty function means the real
// shell call is made.
NotifyIconFunction& FakeNotifyIcon() {
  static NotifyIconFunction fake;
  return fake;
}

bool NotifyIcon(DWORD message, NOTIFYICONDATAW* data) {
  if (FakeNotifyIcon())
    return FakeNotifyIcon()(message, data);
  return ::Shell_NotifyIconW(message, data) != FALSE;
}

uint32_t SystemMilliseconds() {
  return ::timeGetTime();
}

}  // namespace

void SetNotifyIconForTesting(NotifyIconFunction fake) {
  FakeNotifyIcon() = std::move(fake);
}

// Lets a unique_ptr own the downloader: it is ended with Release, not delete, and a null pointer
// is skipped.
void CProgressView::DownloaderRelease::operator()(IDownloader* downloader) const {
  if (downloader)
    downloader->Release();
}

CProgressView::CProgressView(HWND main_window, IResourceMgr* resources)
    : IBaseView(main_window, resources, Kind::kPage),
      clock_(&SystemMilliseconds),
      make_downloader_([] { return CreateDownloader(); }) {
  SetInteractiveRange(kHideId, kHideId);
  // Each call adds a fresh spacer to the view and returns it, ready to be added as a layout child.
  auto spacer = [this] { return AddWidget(std::make_unique<CSpacerResource>(kSpacerId)); };

  // 1, 2: root column and its plain background.
  auto* root = AddWidget(MakeLayout(kLayoutId, kLayoutColumn));
  const WidgetStyles background_styles = PageBackgroundStyles();
  root->SetBackground(AddWidget(
      std::make_unique<CImageResource>(kWidgetBackground, 0, nullptr, &background_styles)));

  // 3..8: banner column with the banner as its background and the hide link at its top right.
  auto* banner_column = AddWidget(MakeLayout(kLayoutId, kLayoutColumn, 20, 24, 20, 0));
  banner_ = AddWidget(std::make_unique<CMovieResource>(
      main_window, deployment::kGatewayHost, kGatewayPort, kBannerConfigPath,
      resources ? resources->GetImage(L"install_banner.png") : nullptr, kBannerId, nullptr));
  banner_->SetAspectRatio(2.0);
  banner_column->SetBackground(banner_);
  auto* hide_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  hide_row->AddChild(spacer(), 5);
  WidgetStyle hide_base = PageStyle();
  hide_base.fill_color = kTransparent;
  hide_base.font_size = 14;
  hide_base.horizontal_alignment = kAlignFar;
  WidgetStyles hide_styles = FourStyles(hide_base);
  // Only the alpha of the white text changes between the four styles, and the last entry repeats
  // the first.
  const uint32_t hide_texts[] = {0xCCFFFFFF, 0xA6FFFFFF, 0x91FFFFFF, 0xCCFFFFFF};
  for (size_t state = 0; state < 4; ++state)
    hide_styles[state].text_color = hide_texts[state];
  hide_ = AddWidget(std::make_unique<CButtonResource>(kHideId, L"隐藏窗口", &hide_styles));
  hide_row->AddChild(hide_, 1);
  banner_column->AddChild(hide_row, 1);
  banner_column->AddChild(spacer(), 10);
  root->AddChild(banner_column, 3);

  // 9..14: lower column with the status line and the bar.
  auto* lower = AddWidget(MakeLayout(kLayoutId, kLayoutColumn, 48, 0, 48, 24));
  lower->AddChild(spacer(), 6);
  WidgetStyles status_styles = FourStyles(PageStyle());
  status_styles[kStateNormal].text_color = 0xFF4D4D4D;
  status_styles[kStateNormal].fill_color = kTransparent;
  status_styles[kStateNormal].font_size = 14;
  status_ =
      AddWidget(std::make_unique<CTextResource>(kStatusId, ProgressStatusText(0), &status_styles));
  lower->AddChild(status_, 6);
  lower->AddChild(spacer(), 3);
  WidgetStyles bar_styles = FourStyles(PageStyle());
  bar_styles[kStateNormal].text_color = 0xFF474747;
  bar_styles[kStateNormal].fill_color = 0xFFE0E0E0;
  bar_styles[kStateNormal].corner_radius = 100;
  bar_ = AddWidget(std::make_unique<CProgressResource>(kBarId, &bar_styles));
  lower->AddChild(bar_, 2);
  lower->AddChild(spacer(), 3);
  root->AddChild(lower, 1);

  LayOutInClientArea(root, main_window);
}

CProgressView::~CProgressView() {
  // The timer is stopped first and outside lock_, so no tick runs while members are destroyed;
  // only then are the installer, icon and downloader released under the lock.
  StopTimer();
  CXMutexLock hold(lock_);
  installer_.reset();  // waits for a package installer that still runs
  RemoveIconLocked();
  downloader_.reset();
}

// ---- Timer and tick ---------------------------------------------------------------------------

void CALLBACK CProgressView::TimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  // user is the page pointer that StartTimer passed to timeSetEvent.
  auto* page = reinterpret_cast<CProgressView*>(user);
  try {
    {
      // A tick of a timer that is being stopped does nothing.
      CXMutexLock hold(page->lock_);
      // The id comparison drops a late tick from a timer that a newer StartTimer has already
      // replaced.
      if (!page->timer_running_ || page->timer_id_ != id)
        return;
    }
    page->ProgressTick();
  } catch (...) {
    // Nothing may escape into the timer thread; the next tick tries again.
  }
}

void CProgressView::StartTimer() {
  // Manual ticks create no multimedia timer; timer_running_ alone lets ProgressTick proceed.
  if (manual_ticks_) {
    CXMutexLock hold(lock_);
    timer_running_ = true;
    return;
  }
  // The kill waits for a tick in progress, so a stopped timer never calls into a page that is
  // going away.
  CXMutexLock hold(lock_);
  timer_running_ = false;
  // lock_ is held across timeSetEvent, so a first tick waits until timer_id_ is stored and its id
  // check in TimerProc passes.
  const MMRESULT id = ::timeSetEvent(
      kTickMs, kTimerResolutionMs, &CProgressView::TimerProc, reinterpret_cast<DWORD_PTR>(this),
      TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
  // Without a timer the page simply has none: nothing moves until the next start.
  timer_id_ = id;
  timer_running_ = id != 0;
}

void CProgressView::StopTimer() {
  MMRESULT id = 0;
  {
    CXMutexLock hold(lock_);
    // The id is taken and cleared under the lock, so a racing tick sees the timer stopped and
    // returns.
    id = timer_id_;
    timer_id_ = 0;
    timer_running_ = false;
  }
  if (id)
    ::timeKillEvent(id);  // outside lock_: it waits for a tick that may be waiting for lock_
}

void CProgressView::StopWithFailure(UINT message) {
  // On the timer thread itself: the kill does not wait for this very tick.
  const MMRESULT id = timer_id_;
  timer_id_ = 0;
  timer_running_ = false;
  if (id)
    ::timeKillEvent(id);
  // ProgressTick already holds lock_ here, which is why the members are reset directly and
  // RemoveIconLocked is used.
  installer_.reset();
  RemoveIconLocked();
  ::PostMessageW(window_, message, 0, 0);
}

// Runs on the timer thread. The downloader and installer are touched here, but widgets never are:
// every visible change goes through a posted message.
void CProgressView::ProgressTick() {
  CXMutexLock hold(lock_);
  if (!timer_running_)
    return;
  ILoggerServer& reporter = LoggerServer();
  if (!installing_) {
    if (!downloader_)
      return;
    const int32_t state = downloader_->Poll();
    // States outside the created..failed range are ignored, and the next tick polls again.
    if (state > kDownloaderFailed || state < kDownloaderCreated)
      return;
    if (state <= 2) {  // created, running (2 is not used)
      ::PostMessageW(window_, WM_PROGRESS_TICK, 0, 0);
      return;
    }
    // The package is ready: hold it, checked, until its installer has started, so that nothing
    // can replace it in between (net/held_package.h).
    std::unique_ptr<HeldPackageFile> package;
    // Only the ready state yields a package; if the checked package comes back null, it is
    // reported like a failed download.
    if (state == kDownloaderReady)
      package = downloader_->TakeCheckedPackage();
    if (state == kDownloaderDestroying || state == kDownloaderFailed || !package) {
      reporter.ClearProperties();
      reporter.SetStringProperty("soft_download_status", "下载失败");
      reporter.SetIntProperty("download_time", -1);
      reporter.SendEvent("pSoftDownloadResult");
      SupportLog("install", "the download failed (downloader state %d)", static_cast<int>(state));
      installing_ = false;
      StopWithFailure(WM_DOWNLOAD_FAILED);
      return;
    }
    // Run the package installer hidden into the install folder, then let go of the file.
    const std::wstring command_line =
        BuildInstallerCommandLine(package->path(), install_folder_, experience_);
    // Created with wait_on_destroy set, so every later installer_.reset() waits for the package
    // installer to end.
    installer_ = std::make_unique<COstrelBasedProcess>(/*wait_on_destroy=*/true, command_line);
    launch_error_ = 0;
    SupportLog("install", "starting the package installer: %s",
               LogSafeText(command_line).c_str());
    // A failed launch is not ended here: the error is kept in launch_error_ for the exit-code
    // step, and the page still switches to the install phase.
    if (!installer_->Launch()) {
      launch_error_ = ::GetLastError();
      // Zero would read as success at the exit check, so it is replaced by 1.
      if (launch_error_ == 0)
        launch_error_ = kUnknownLaunchFailure;
      SupportLog("install", "the package installer could not be started (error %lu)",
                 static_cast<unsigned long>(launch_error_));
    }
    package.reset();
    reporter.ClearProperties();
    reporter.SendEvent("vSoftInstallStart");
    // install_start_ is the zero point for InstallPhasePercent; by default clock_ returns
    // timeGetTime milliseconds.
    install_start_ = clock_();
    installing_ = true;
    ::PostMessageW(window_, WM_PROGRESS_TICK, 0, 0);
    return;
  }
  if (!installer_)
    return;  // the run has finished; the page completes on the tick already posted
  // Polls with a 1 ms wait, so the tick does not block the timer thread for long; a still-running
  // installer only triggers another refresh.
  if (!installer_->WaitFor(1)) {
    ::PostMessageW(window_, WM_PROGRESS_TICK, 0, 0);
    return;
  }
  uint32_t code = 0;
  // A package installer that could not be started has no exit code: it failed with its launch
  // error.
  if (!installer_->GetExitCode(&code))
    code = launch_error_ ? launch_error_ : kUnknownLaunchFailure;
  installer_.reset();
  SupportLog("install", "the package installer ended with exit code %lld (%s)",
             static_cast<long long>(code), code == 0 ? "success" : "failure");
  // Only exit code 0 counts as success; finished_ makes the UI thread run Complete on its next
  // WM_PROGRESS_TICK.
  if (code == 0) {
    finished_ = true;
    ::PostMessageW(window_, WM_PROGRESS_TICK, 0, 0);
    return;
  }
  installing_ = false;
  reporter.ClearProperties();
  reporter.SetStringProperty("error_status", FormatInt64(static_cast<int64_t>(code)));
  reporter.SendEvent("vSoftInstallError");
  StopWithFailure(WM_INSTALL_FAILED);
}

// ---- Page operations --------------------------------------------------------------------------

void CProgressView::StartDownload(const std::wstring& install_folder) {
  // The timer is stopped before lock_ is taken, and the run state is reset, so a retry starts from
  // a clean download phase.
  StopTimer();
  {
    CXMutexLock hold(lock_);
    installer_.reset();
    RemoveIconLocked();
    installing_ = false;
    finished_ = false;
  }
  completed_ = false;
  install_folder_ = install_folder;
  // The downloader is created once and reused across retries. A failed creation or Start posts
  // WM_DOWNLOAD_FAILED, which counts like any other download failure.
  if (!downloader_ && make_downloader_)
    downloader_.reset(make_downloader_());
  if (!downloader_ || !downloader_->Start()) {
    ::PostMessageW(window_, WM_DOWNLOAD_FAILED, 0, 0);
    return;
  }
  SetBannerQuiet(false);
  StartTimer();
}

void CProgressView::SetExperience(bool join) {
  CXMutexLock hold(lock_);
  experience_ = join;
}

void CProgressView::set_clock(Clock clock) {
  CXMutexLock hold(lock_);
  clock_ = std::move(clock);
}

int32_t CProgressView::download_failures() {
  return g_download_failures;
}
int32_t CProgressView::install_failures() {
  return g_install_failures;
}
void CProgressView::ResetFailureCountersForTesting() {
  g_download_failures = 0;
  g_install_failures = 0;
}

bool CProgressView::timer_running() const {
  CXMutexLock hold(lock_);
  return timer_running_;
}
bool CProgressView::installing() const {
  CXMutexLock hold(lock_);
  return installing_;
}
bool CProgressView::finished() const {
  CXMutexLock hold(lock_);
  return finished_;
}
bool CProgressView::icon_shown() const {
  CXMutexLock hold(lock_);
  return icon_shown_;
}
uint32_t CProgressView::percentage() const {
  return bar_->percentage();
}
const std::wstring& CProgressView::status_text() const {
  return status_->text();
}

void CProgressView::SetBannerQuiet(bool quiet) {
  banner_->SetNotificationSuppressed(quiet);
}

// The caller holds lock_. Deleting only while icon_shown_ is set makes repeated calls do nothing.
void CProgressView::RemoveIconLocked() {
  if (!icon_shown_)
    return;
  NotifyIcon(NIM_DELETE, &icon_.data);
  icon_shown_ = false;
}

// ---- Messages ---------------------------------------------------------------------------------

LRESULT CProgressView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      return OnButtonDown(message, wparam, lparam);
    case WM_TRAY_NOTIFY:
      OnTrayNotify(wparam, lparam);
      return 0;
    case WM_DOWNLOAD_FAILED:
      OnDownloadFailed();
      return 0;
    case WM_INSTALL_FAILED:
      OnInstallFailed();
      return 0;
    case WM_PROGRESS_TICK:
      // completed_ drops ticks still queued after Complete, so the finish page is requested only
      // once.
      if (completed_)
        return 0;
      if (finished())
        Complete();
      else
        RefreshProgress();
      return 0;
    case WM_MOVIE_FRAME:
      InvalidateAll();
      return 0;
    case WM_SHOW_FRONT:
      ShowFront();
      return 0;
    default:
      return HandleStandardMessage(message, wparam, lparam);
  }
}

bool CProgressView::IsPassiveType(int32_t type) const {
  // The progress bar is treated as passive, like the base view's own passive types.
  return type == kWidgetProgress || IBaseView::IsPassiveType(type);
}

bool CProgressView::IsClickable(int32_t index) const {
  const IBaseResource* w = widget(index);
  // Only the hide link is clickable, so OnWidgetClick can be reached for it alone.
  return w && w == hide_;
}

LRESULT CProgressView::OnButtonDown(UINT message, WPARAM wparam, LPARAM lparam) {
  const LRESULT result = ::DefWindowProcW(window_, message, wparam, lparam);
  ::SetWindowPos(window_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // A press on the hide link that is not already pressed marks it pressed; a press anywhere else
  // releases capture and fakes a caption press, so the window is dragged.
  const int32_t index = HitTest(lparam);
  if (widget(index) == hide_ && hide_->state() != kStatePressed) {
    if (UpdateStates(index, kStateEventPressed))
      InvalidateAll();
    return result;
  }
  ::ReleaseCapture();
  ::SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  return result;
}

void CProgressView::OnWidgetClick(int32_t index, LPARAM) {
  if (widget(index) == hide_)
    Hide();
}

void CProgressView::RefreshProgress() {
  uint32_t percent = 0;
  {
    // The percentage comes from the downloader in the download phase and from elapsed time in the
    // install phase; otherwise it is 100 once finished, else 0. For example, 12 s into the install
    // gives 92.
    CXMutexLock hold(lock_);
    if (!installing_ && downloader_)
      percent = DownloadPhasePercent(downloader_->GetProgress());
    else if (installing_ && installer_)
      percent = InstallPhasePercent(clock_() - install_start_);
    else
      percent = finished_ ? 100 : 0;
  }
  // The widgets are updated outside lock_, on the UI thread.
  bar_->SetPercentage(percent);
  status_->SetText(ProgressStatusText(percent));
  InvalidateAll();
}

void CProgressView::Complete() {
  {
    CXMutexLock hold(lock_);
    // finished_ is cleared and completed_ is set before StopTimer, so neither a late tick nor a
    // queued WM_PROGRESS_TICK runs Complete again.
    finished_ = false;
  }
  completed_ = true;
  StopTimer();
  {
    CXMutexLock hold(lock_);
    installer_.reset();
    RemoveIconLocked();
  }
  ::ShowWindow(window_, SW_SHOW);
  ::PostMessageW(window_, WM_PAGE_COMMAND, kFinishPage, 0);
  InvalidateAll();
  SetBannerQuiet(true);
}

void CProgressView::Hide() {
  LoggerServer().SendClick(kWindowCode, "0001", "");
  {
    CXMutexLock hold(lock_);
    // A fresh record each time, so no field of an earlier icon is carried over.
    icon_ = NotifyIconRecord{};
    NOTIFYICONDATAW& icon = icon_.data;
    const OsVersionFacts os = ReadOsVersionFacts();
    // The 952-byte record is used only when the version was read and both the reported and the
    // kernel major version are below 6; a failed read picks the larger record.
    const bool before_vista = os.read_ok && os.major < 6 && os.kernel_major < 6;
    icon.cbSize = before_vista ? kXpNotifyIconRecordSize : kNotifyIconRecordSize;
    icon.hWnd = window_;
    // uID 0 is the value OnTrayNotify expects in wparam.
    icon.uID = 0;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.uCallbackMessage = WM_TRAY_NOTIFY;
    HINSTANCE module = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    icon.hIcon = ::LoadIconW(module, MAKEINTRESOURCEW(kProgramIconId));
    ::lstrcpynW(icon.szTip, kTrayTip, ARRAYSIZE(icon.szTip));
  }
  ::ShowWindow(window_, SW_HIDE);
  bool added = false;
  {
    CXMutexLock hold(lock_);
    added = NotifyIcon(NIM_ADD, &icon_.data);
    icon_shown_ = added;
  }
  if (!added) {
    // Without an icon nothing could bring the window back: it stays on the screen.
    ::ShowWindow(window_, SW_SHOW);
    return;
  }
  SetBannerQuiet(true);
  ::PostMessageW(window_, WM_TRAY_NOTIFY, 0, 0);
}

void CProgressView::OnTrayNotify(WPARAM wparam, LPARAM lparam) {
  // Only a left or right button release on icon 0 restores the window.
  if (wparam != 0 || (lparam != WM_LBUTTONUP && lparam != WM_RBUTTONUP))
    return;
  {
    // Only the icon restores the window; a click queued behind the first one finds it gone.
    CXMutexLock hold(lock_);
    if (!icon_shown_)
      return;
  }
  ::ShowWindow(window_, SW_SHOW);
  SetBannerQuiet(false);
  {
    CXMutexLock hold(lock_);
    RemoveIconLocked();
  }
  LoggerServer().SendClick(kWindowCode, "0002", "");
}

void CProgressView::ShowFront() {
  ::ShowWindow(window_, SW_SHOW);
  bool was_hidden = false;
  {
    CXMutexLock hold(lock_);
    // Whether the icon was shown tells if the window came back from the notification area.
    was_hidden = icon_shown_;
    RemoveIconLocked();
  }
  // Coming back from the notification area, the banner animates again as after a restore.
  if (was_hidden)
    SetBannerQuiet(false);
  BringWindowToFront(window_, true);
}

void CProgressView::OnDownloadFailed() {
  // While the count stays below the limit, a retry dialog is offered; the failure that reaches it
  // shows the final reminder instead. Mode 1 means download.
  ++g_download_failures;
  if (g_download_failures < kFailuresBeforeReminder)
    RunRetryDialog(1);
  else
    RunFinalReminder(1);
}

void CProgressView::OnInstallFailed() {
  // Same rule for installer runs, with mode 2.
  ++g_install_failures;
  if (g_install_failures < kFailuresBeforeReminder)
    RunRetryDialog(2);
  else
    RunFinalReminder(2);
}

void CProgressView::PrepareForDialog() {
  ::ReleaseCapture();
  SetBannerQuiet(true);
  ::ShowWindow(window_, SW_SHOW);
}

void CProgressView::RunRetryDialog(int32_t mode) {
  PrepareForDialog();
  auto dialog = std::make_unique<ErrorWindow>(window_, resources_, L"ProgressChildCloseWnd");
  dialog->view()->set_mode(mode);
  PlaceDialogOverOwner(window_, dialog->window());
  SupportLog("dialog", "try-again dialog shown (%s failure %d)",
             mode == 1 ? "download" : "install",
             mode == 1 ? g_download_failures : g_install_failures);
  const bool retry = RunDialogLoop(dialog->window(), WM_RETRY_CONFIRMED);
  SupportLog("dialog", "try-again dialog answered: %s", retry ? "try again" : "give up");
  // A true answer restarts the download into the same folder; any other answer requests the start
  // page with kStartPage.
  if (retry) {
    StartDownload(install_folder_);
  } else {
    ::PostMessageW(window_, WM_PAGE_COMMAND, kStartPage, 0);
    InvalidateAll();
  }
}

void CProgressView::RunFinalReminder(int32_t mode) {
  PrepareForDialog();
  std::unique_ptr<CDialogWindow> dialog;
  if (mode == 1) {
    auto reminder =
        std::make_unique<DownloadReminderWindow>(window_, resources_, L"ProgressDReminderWnd");
    // The address and file path come from the downloader when it exists and are empty otherwise.
    reminder->view()->set_download_address(downloader_ ? downloader_->GetUrl() : std::string());
    dialog = std::move(reminder);
  } else {
    auto reminder =
        std::make_unique<InstallReminderWindow>(window_, resources_, L"ProgressIReminderWnd");
    reminder->view()->set_package_path(downloader_ ? downloader_->GetFilePath() : std::wstring());
    dialog = std::move(reminder);
  }
  PlaceDialogOverOwner(window_, dialog->window());
  SupportLog("dialog", "final %s reminder shown", mode == 1 ? "download" : "install");
  // Whatever the answer, the installer ends: the dialog's own WM_QUIT ends RunDialogLoop, then
  // PostQuitMessage ends the main loop.
  RunDialogLoop(dialog->window(), 0);
  SupportLog("dialog", "final reminder closed: the installer ends");
  ::PostQuitMessage(0);
}

}  // namespace tavrin
