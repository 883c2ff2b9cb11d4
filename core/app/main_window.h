// The installer's only top-level window and the controller of the whole flow: it owns the skin
// store and the five pages, shows one page at a time, decides the install folder and the
// reinstall case, checks free space, records the experience-plan choice and, when the package
// installer has succeeded, writes the product's settings, builds the welcome address, opens it
// and starts the conversion report. UI thread only.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/base_window.h"

namespace tavrin {

class IBaseView;
class IResourceMgr;
class CReminderView;
class CBeginView;
class CCustomeView;
class CProgressView;
class CFinishedView;
class CFennickReportThread;

// Sent by ShowPage(4) to the main window itself: open the welcome address.
constexpr UINT WM_OPEN_WELCOME = 0x807D;

class MainWindow : public IBaseWindow {
 public:
  enum Page : int32_t {
    kReminderPage = 0,
    kBeginPage = 1,
    kCustomPage = 2,
    kProgressPage = 3,
    kFinishPage = 4,
    kPageCount = 5,
  };

  // Builds the window, the skin store, the install folder and the first page. Raises
  // Failure("create window error"), ("Create ResMgr error") or ("Get DefaultPath error") after
  // their message boxes.
  MainWindow();
  ~MainWindow() override;

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  // False for an index outside 0-4 and for a step to the progress page without room; true
  // otherwise (also when the page is already current).
  bool ShowPage(int32_t index);

  int32_t current_page() const { return current_page_; }
  const std::wstring& install_path() const { return install_path_; }
  const std::wstring& welcome_address() const { return welcome_address_; }
  IBaseView* current_view() const { return current_view_; }
  CCustomeView* custom_page() const { return custom_page_.get(); }

 private:
  bool ShowInstallPage();
  void RunFinishSequence();
  void OpenWelcome();
  bool InstallPathHasRoom() const;

  std::wstring install_path_;     // no trailing separator
  std::wstring welcome_address_;  // built by the finish sequence
  int32_t current_page_ = -1;
  IBaseView* current_view_ = nullptr;
  std::unique_ptr<CReminderView> reminder_page_;
  std::unique_ptr<CBeginView> begin_page_;
  std::unique_ptr<CCustomeView> custom_page_;
  std::unique_ptr<CProgressView> progress_page_;
  std::unique_ptr<CFinishedView> finish_page_;
  std::unique_ptr<IResourceMgr> resources_;
  std::wstring installed_app_path_;
  // Whether the custom page's append-product-folder flag was cleared for the installed product.
  bool append_flag_cleared_ = false;
  std::unique_ptr<CFennickReportThread> report_thread_;
};





}  // namespace tavrin
