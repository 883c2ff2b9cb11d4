/*
 * Drives the installer's page flow from one window. The constructor picks the install folder and
 * chooses the first page: the reminder page when an installed product is at least as new as the
 * package, otherwise the start page. ShowPage is the single switch between pages. It creates each
 * page lazily, carries the folder typed on the custom page back into install_path_, and hands the
 * progress and finish steps to ShowInstallPage and RunFinishSequence. The finish sequence writes
 * settings, builds the welcome address and posts WM_OPEN_WELCOME. Messages the window does not
 * claim go to the current page's view.
 */
#include "core/app/main_window.h"

#include <mmsystem.h>

#include <ctime>

#include <deployment/values.h>

#include "browser/url_opener.h"
#include "core/app/process_facts.h"
#include "core/app/startup.h"
#include "core/app/welcome_address.h"
#include "core/install/install_location.h"
#include "core/install/install_rules.h"
#include "core/store/app_info.h"
#include "core/store/settings_file.h"
#include "core/support/failure.h"
#include "core/support/file_system.h"
#include "core/support/process_settings.h"
#include "core/support/support_log.h"
#include "core/support/text_convert.h"
#include "core/support/text_util.h"
#include "gateway/pkg_info.h"
#include "gateway/server_info.h"
#include "pages/begin_view.h"
#include "pages/custome_view.h"
#include "pages/finished_view.h"
#include "pages/progress_view.h"
#include "pages/reminder_view.h"
#include "telemetry/conversion/fennick_report_thread.h"
#include "telemetry/logger_server.h"
#include "telemetry/machine_id.h"
#include "ui/resource_manager.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

// Used only for the support log. Indices outside 0-4 give "?" instead of reading past the
// five-entry table.
const char* PageName(int32_t index) {
  static const char* const kNames[] = {"reinstall reminder", "start", "custom install",
                                       "progress", "finish"};
  return index >= 0 && index < 5 ? kNames[index] : "?";
}

constexpr uint32_t kPageWidth = 600;
constexpr uint32_t kPageHeight = 400;
// The reminder page uses this smaller window. ShowPage shrinks to it on entering that page and
// restores 600 x 400 on leaving it.
constexpr uint32_t kReminderWidth = 400;
constexpr uint32_t kReminderHeight = 200;
// The first page waits at most 40 x 50 ms for the package information. It looks every 5 ms, so
// that the page shows as soon as the information is there, not up to 50 ms later.
constexpr DWORD kPackageInfoWaitMs = 40 * 50;
constexpr DWORD kPackageInfoPollMs = 5;
// 2000 ms / 5 ms = 400 polls.
constexpr int kPackageInfoPolls = kPackageInfoWaitMs / kPackageInfoPollMs;

int64_t RequiredSpace() {
  IPkgInfo* info = GetPkgInfo();
  // Zero without package information, so the free-space test then only asks for more than zero
  // bytes.
  return info ? info->GetInstallationSize() : 0;
}

std::string VersionCode() {
  IPkgInfo* info = GetPkgInfo();
  const char* code = info ? info->GetVersionCode() : nullptr;
  // Empty both without package information and when it has no version code.
  return code ? std::string(code) : std::string();
}

// The package base name recomputed from the program's own path (empty without a backslash).
std::string OwnPackageBaseName() {
  wchar_t path[1024] = {};
  // At most 1023 characters are read. The returned length, not the buffer size, bounds the string,
  // so no trailing zeros enter it.
  const DWORD length = ::GetModuleFileNameW(nullptr, path, 1023);
  const std::string own = WideToUtf8(std::wstring(path, length));
  return own.find('\\') == std::string::npos ? std::string() : PackageBaseName(own);
}

// The reinstall test: wait briefly for the package information, then compare versions.
bool InstalledProductIsCurrent() {
  IPkgInfo* info = GetPkgInfo();
  if (!info)
    return false;
  // Stops as soon as the state leaves 0. After 400 polls the version code is read anyway; if it is
  // still absent or empty, the product counts as not current.
  for (int poll = 0; poll < kPackageInfoPolls; ++poll) {
    if (info->GetState() != 0)
      break;
    ::Sleep(kPackageInfoPollMs);
  }
  const char* code = info->GetVersionCode();
  if (!code || !*code)
    return false;
  // True when the installed version is not older than the package's version code, which sends the
  // constructor to the reminder page.
  return IsInstalledNotOlder(WideToUtf8(CAppInfo::Instance().GetAppVersion()), code);
}

}  // namespace

MainWindow::MainWindow() : IBaseWindow(kPageWidth, kPageHeight) {
  if (!Create(kMainWindowClassName, nullptr))
    throw Failure("create window error");
  resources_ = CreateResourceManager();
  if (!resources_) {
    ::MessageBoxW(window_, L"软件加载必要运行组建失败", L"错误", MB_OK);
    throw Failure("Create ResMgr error");
  }
  installed_app_path_ = CAppInfo::Instance().GetAppPath();
  // installed_app_path_ is read first because InitialInstallPath starts from it.
  install_path_ = InitialInstallPath(installed_app_path_, RequiredSpace(), window_);
  // An empty installed path skips the package-information wait entirely.
  if (!installed_app_path_.empty() && InstalledProductIsCurrent()) {
    Facts().reinstall = true;
    ILoggerServer& reporter = LoggerServer();
    reporter.ClearProperties();
    reporter.SendEvent("vReInstall");
    ShowPage(kReminderPage);
  } else {
    ShowPage(kBeginPage);
  }
}

MainWindow::~MainWindow() {
  // The report thread is stopped first. current_view_ is cleared before the pages it points into
  // are destroyed, and resources_ goes last because every page was given its raw pointer.
  CFennickReportThread::StopAndRelease(std::move(report_thread_));
  current_view_ = nullptr;
  reminder_page_.reset();
  begin_page_.reset();
  custom_page_.reset();
  progress_page_.reset();
  finish_page_.reset();
  resources_.reset();
}

bool MainWindow::InstallPathHasRoom() const {
  // Strictly greater: free space exactly equal to the package size is refused.
  return GetFreeSpace(install_path_) > RequiredSpace();
}

bool MainWindow::ShowPage(int32_t index) {
  if (index < 0 || index >= kPageCount)
    return false;
  // Requesting the current page again does nothing and reports success, so a page's entry work,
  // such as StartDownload, never runs twice in a row.
  if (index == current_page_)
    return true;
  // Pages take the reinstall flag only when they are created. The constructor sets it before its
  // first ShowPage, so every page sees the final value.
  const bool reinstall = Facts().reinstall;
  IBaseView* view = nullptr;
  if (index == kReminderPage) {
    Resize(kReminderWidth, kReminderHeight);
    if (!reminder_page_)
      reminder_page_ = std::make_unique<CReminderView>(window_, resources_.get(), reinstall);
    reminder_page_->SetAppPath(installed_app_path_);
    view = reminder_page_.get();
  } else {
    // Only leaving the reminder page needs a resize; moves among the other four keep the page
    // size.
    if (current_page_ == kReminderPage)
      Resize(kPageWidth, kPageHeight);
    switch (index) {
      case kBeginPage:
        if (!begin_page_)
          begin_page_ = std::make_unique<CBeginView>(window_, resources_.get(), reinstall);
        // Going back from the custom page adopts the folder typed there, and the space flag is
        // then recomputed for that folder.
        if (current_page_ == kCustomPage && custom_page_)
          install_path_ = custom_page_->install_path();
        begin_page_->SetSpaceOk(InstallPathHasRoom());
        view = begin_page_.get();
        break;
      case kCustomPage:
        if (!custom_page_)
          custom_page_ = std::make_unique<CCustomeView>(window_, resources_.get(), reinstall);
        if (current_page_ == kBeginPage) {
          // The installed folder is shown unchanged the first time only: the flag is cleared
          // once per installed-product decision, so a later visit (custom, back, custom) appends
          // the product folder to a typed folder exactly like the first one.
          if (!installed_app_path_.empty() && !append_flag_cleared_) {
            custom_page_->SetAppendProductFolder(false);
            append_flag_cleared_ = true;
          }
          // Only an arrival from the start page pushes install_path_ into the custom page.
          custom_page_->SetInstallPath(install_path_);
        }
        view = custom_page_.get();
        break;
      case kProgressPage:
        // A refused step returns before current_page_ and current_view_ change, so the user stays
        // where they were.
        if (!ShowInstallPage())
          return false;
        view = progress_page_.get();
        break;
      case kFinishPage:
        RunFinishSequence();
        view = finish_page_.get();
        break;
    }
  }
  SupportLog("page", "page %d -> %d (%s)", static_cast<int>(current_page_),
             static_cast<int>(index), PageName(index));
  current_page_ = index;
  current_view_ = view;
  ::InvalidateRect(window_, nullptr, FALSE);
  return true;
}

bool MainWindow::ShowInstallPage() {
  if (current_page_ == kCustomPage && custom_page_)
    install_path_ = custom_page_->install_path();
  // If the custom page was never created, the plan counts as joined; otherwise an experience() of
  // zero means declined.
  const bool join_plan = custom_page_ ? custom_page_->experience() != 0 : true;
  ILoggerServer& reporter = LoggerServer();
  reporter.ClearProperties();
  reporter.SetBoolProperty("choose_join_plan", join_plan);
  reporter.SendEvent("vJoinPlan");
  // The choice event is sent before analytics is released, so a refusal is still sent.
  if (!join_plan)
    reporter.ReleaseAnalytics();
  // The space check comes after the plan event, so the choice is reported even when the step is
  // refused.
  if (!InstallPathHasRoom()) {
    reporter.ClearProperties();
    reporter.SetStringProperty("error_status", "磁盘空间不足");
    reporter.SendEvent("vInstallPathError");
    SupportLog("dialog", "not enough space on the install drive: message box shown");
    ::MessageBoxW(window_, L"软件安装路径的磁盘空间不足", L"路径错误", MB_OK);
    SupportLog("dialog", "message box closed: the step to the progress page is refused");
    return false;
  }
  if (!progress_page_)
    progress_page_ = std::make_unique<CProgressView>(window_, resources_.get());
  progress_page_->SetExperience(join_plan);
  progress_page_->StartDownload(install_path_);
  return true;
}

void MainWindow::RunFinishSequence() {
  if (!finish_page_)
    finish_page_ = std::make_unique<CFinishedView>(window_, resources_.get());
  SettingsFile& settings = SettingsFile::Instance();
  settings.Set("install", L"1");
  // End time in seconds since the epoch.
  settings.Set("end_timestamp", FormatInt64W(static_cast<int64_t>(std::time(nullptr))));

  const std::string channel = WithProcessSettings([](ProcessSettings& s) { return s.channel; });
  // The welcome record is read only once its thread has left it (state no longer pending), as a
  // copy taken under its lock; a record still being written counts as a channel without one.
  IServerInfo* welcome_info = GetServerInfo();
  WelcomeReply welcome;
  // Without server information, or without a settled record, welcome keeps its default values, and
  // BuildWelcomeAddress falls back on the default address input.
  if (welcome_info)
    welcome_info->CopySettled(&welcome);
  WelcomeInputs inputs;
  inputs.gateway_address = welcome.welcome_url;
  inputs.default_address = deployment::kDefaultWelcomeUrl;
  inputs.channel = channel;
  inputs.mid = LoggerServer().GetMid();
  inputs.cam = GetCam();
  inputs.app_version = VersionCode();
  inputs.time_stamp = static_cast<int64_t>(std::time(nullptr));
  inputs.ad_account = welcome.advertising_account_name;
  const WelcomeAddress built = BuildWelcomeAddress(inputs);
  // is_sem records whether the built address came from the gateway.
  settings.Set("is_sem", built.from_gateway ? L"1" : L"0");
  welcome_address_ = Utf8ToWide(built.address);

  // Empty values are skipped, so an earlier stored value is never overwritten with an empty one.
  // app_id, by contrast, is always written.
  const auto set_if = [&settings](const char* key, const std::string& value) {
    if (!value.empty())
      settings.Set(key, Utf8ToWide(value));
  };
  set_if("cam", inputs.cam);
  set_if("channel_id", channel);
  set_if("mid", inputs.mid);
  settings.Set("app_id", L"52806034");
  set_if("app_version", inputs.app_version);
  set_if("advertising_account_name", inputs.ad_account);
  set_if("session_id", built.session_id);

  ILoggerServer& reporter = LoggerServer();
  reporter.ClearProperties();
  reporter.SetBoolProperty("is_first_install", Facts().first_install);
  reporter.SetBoolProperty("is_reinstall", Facts().reinstall);
  reporter.SetStringProperty("install_status", "安装成功");
  reporter.SetStringProperty("soft_package_name", OwnPackageBaseName());
  reporter.SetStringProperty("install_type", "安装器");
  reporter.SendEvent("pSoftInstallResult");

  // Refreshed after the package installer ran, so the finish page launches the newly installed
  // path.
  CAppInfo::Instance().Refresh();
  installed_app_path_ = CAppInfo::Instance().GetAppPath();
  finish_page_->SetLaunchTarget(installed_app_path_);

  // The report thread starts at most once per window, and only when the welcome record asks for
  // it. The welcome message is then posted rather than called, so it runs from the message loop
  // after this page switch completes.
  if (welcome.fennick_ocpc && !report_thread_) {
    report_thread_ = std::make_unique<CFennickReportThread>();
    report_thread_->Resume();
  }
  ::PostMessageW(window_, WM_OPEN_WELCOME, 0, 0);
}

void MainWindow::OpenWelcome() {
  const std::wstring launcher = Facts().parent_app_path;
  // The address is stored in the settings only when non-empty, but the browser is asked to open it
  // either way.
  const std::wstring address = welcome_address_;
  if (!address.empty())
    SettingsFile::Instance().Set("welcome_url", address);
  OpenUrlInBrowser(launcher, address);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAGE_COMMAND:
      ShowPage(static_cast<int32_t>(wparam));
      return 0;
    case WM_OPEN_WELCOME:
      OpenWelcome();
      // After opening, the message goes on to the default procedure, not to the current view.
      return ::DefWindowProcW(window_, message, wparam, lparam);
    case WM_CLOSE:
      // Closing is swallowed while the progress page is shown; on other pages WM_CLOSE passes on
      // to the view.
      if (current_page_ == kProgressPage)
        return 0;
      break;
    case WM_ERASEBKGND:
      // Erasing is swallowed here, and ShowPage invalidates without erase, so the background is
      // never cleared before the view paints.
      return 0;
    default:
      break;
  }
  if (current_view_)
    return current_view_->HandleMessage(message, wparam, lparam);
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace tavrin
