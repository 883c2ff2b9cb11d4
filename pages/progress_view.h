// The progress page: the promotional banner, the status line "正在安装，请不要关闭：N%" with a
// thin bar, and "隐藏窗口", which hides the installer into the notification area. The page owns
// the downloader, the 50 ms progress tick and the package installer process; it shows the
// try-again dialog after a failure (twice per kind) and the final reminder on the third, and
// tells the main window when everything has finished.
//
// Threads: the UI thread runs everything but the tick; the tick runs on the multimedia timer
// thread and shares the fields marked "guarded by lock_" with the UI thread. The UI thread never
// stops the timer while holding lock_ (stopping waits for a running tick, which takes lock_).
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <mmsystem.h>
#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/support/xmutex.h"
#include "ui/base_view.h"

namespace tavrin {

class CButtonResource;
class COstrelBasedProcess;
class CMovieResource;
class CProgressResource;
class CTextResource;
class IDownloader;

// Adds, modifies or deletes a notification-area icon (Shell_NotifyIconW). Tests replace it.
using NotifyIconFunction = std::function<bool(DWORD message, NOTIFYICONDATAW* data)>;
void SetNotifyIconForTesting(NotifyIconFunction fake);

class CProgressView : public IBaseView {
 public:
  // Widget identifiers (layouts 6, spacers 7).
  static constexpr int32_t kHideId = 1;
  static constexpr int32_t kBarId = 2;
  static constexpr int32_t kBannerId = 3;
  static constexpr int32_t kStatusId = 5;
  static constexpr int32_t kLayoutId = 6;
  static constexpr int32_t kSpacerId = 7;

  // Failures of one kind after which the final reminder replaces the try-again dialog.
  static constexpr int32_t kFailuresBeforeReminder = 3;
  static constexpr uint32_t kTickMs = 50;

  // The downloader the page creates on its first start (CreateDownloader by default); null when
  // it cannot be made.
  using DownloaderFactory = std::function<IDownloader*()>;
  // 32-bit milliseconds of the system timer (timeGetTime by default).
  using Clock = std::function<uint32_t()>;

  // Builds the widgets and lays them out on the main window's client rectangle. Reports nothing.
  // The banner asks the gateway's installer configuration for its animation.
  CProgressView(HWND main_window, IResourceMgr* resources);
  // Stops the tick, waits for a running package installer, removes the icon, releases the
  // downloader.
  ~CProgressView() override;

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  // Starts (or, after a failure, restarts) the download and installation into `install_folder`:
  // stops the tick, drops the old installer process and the icon, creates the downloader when
  // there is none and starts it (a failed start posts WM_DOWNLOAD_FAILED), lets the banner
  // repaint again and starts the 50 ms tick.
  void StartDownload(const std::wstring& install_folder);
  // The user-experience plan choice of the main window; false adds "-noexperience " to the
  // package installer's command line.
  void SetExperience(bool join);

  // The progress tick: polls the downloader, starts the package installer when the package is
  // ready, watches it, and posts WM_PROGRESS_TICK, WM_DOWNLOAD_FAILED or WM_INSTALL_FAILED to the
  // window. Called on the timer thread; holds lock_ for its whole run.
  void ProgressTick();

  // Process-wide failure counters (UI thread).
  static int32_t download_failures();
  static int32_t install_failures();
  static void ResetFailureCountersForTesting();

  // Seams for tests.
  void set_downloader_factory(DownloaderFactory factory) { make_downloader_ = std::move(factory); }
  void set_clock(Clock clock);
  // Without the timer the tick runs only when a test calls ProgressTick (the page otherwise acts
  // as if the timer were running).
  void set_manual_ticks_for_testing(bool manual) { manual_ticks_ = manual; }

  // State, for the main window and tests.
  bool timer_running() const;
  bool installing() const;
  bool finished() const;
  bool icon_shown() const;
  const std::wstring& install_folder() const { return install_folder_; }
  IDownloader* downloader() const { return downloader_.get(); }
  CMovieResource* banner() const { return banner_; }
  uint32_t percentage() const;
  const std::wstring& status_text() const;

 protected:
  bool IsPassiveType(int32_t type) const override;
  // Only the hide link.
  bool IsClickable(int32_t index) const override;
  void OnWidgetClick(int32_t index, LPARAM point) override;

 private:
  struct DownloaderRelease {
    void operator()(IDownloader* downloader) const;
  };

  static void CALLBACK TimerProc(UINT id, UINT reserved, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

  LRESULT OnButtonDown(UINT message, WPARAM wparam, LPARAM lparam);
  void RefreshProgress();
  void Complete();
  void Hide();
  void OnTrayNotify(WPARAM wparam, LPARAM lparam);
  void ShowFront();
  void OnDownloadFailed();
  void OnInstallFailed();
  // The try-again dialog: mode 1 after a download failure, 2 after an install failure.
  void RunRetryDialog(int32_t mode);
  // The final reminder of the given mode; the installer ends afterwards.
  void RunFinalReminder(int32_t mode);
  // Before a dialog: release the capture, quiet the banner, show the main window.
  void PrepareForDialog();

  // Starts the periodic timer (or the manual stand-in).
  void StartTimer();
  // Stops the timer from the UI thread; takes and releases lock_ itself.
  void StopTimer();
  // The tick's end on a failure, with lock_ held: timer, installer process, icon, then `message`.
  void StopWithFailure(UINT message);
  // With lock_ held.
  void RemoveIconLocked();
  void SetBannerQuiet(bool quiet);

  // Guarded by lock_.
  mutable CXMutex lock_;
  MMRESULT timer_id_ = 0;
  bool timer_running_ = false;
  std::unique_ptr<COstrelBasedProcess> installer_;
  uint32_t launch_error_ = 0;  // Win32 error of a package installer that could not start
  uint32_t install_start_ = 0;
  bool finished_ = false;
  bool installing_ = false;
  bool experience_ = true;
  bool icon_shown_ = false;
  // The notification icon record with room for the full record of Windows Vista and later (the
  // headers, written for XP, end the record before its last member).
  struct NotifyIconRecord {
    NOTIFYICONDATAW data;
    HICON balloon_icon;
  };
  NotifyIconRecord icon_{};
  Clock clock_;

  // UI thread (the tick only reads install_folder_ and downloader_, which the UI thread changes
  // only while the timer is stopped).
  std::wstring install_folder_;
  std::unique_ptr<IDownloader, DownloaderRelease> downloader_;
  DownloaderFactory make_downloader_;
  bool manual_ticks_ = false;
  // Set by completion so that tick messages still queued behind it change nothing.
  bool completed_ = false;

  CMovieResource* banner_ = nullptr;
  CButtonResource* hide_ = nullptr;
  CTextResource* status_ = nullptr;
  CProgressResource* bar_ = nullptr;
};

}  // namespace tavrin
