// The reinstall reminder ("您已安装最新版本"): page 0 of the main window, shown at 400 by 200 when
// the same or a newer version of the product is already installed. "打开" starts the installed
// product and ends the installer; "安装" goes on to the start page; closing ends the installer.
#pragma once

#include <windows.h>

#include <string>

#include "pages/question_view.h"

namespace tavrin {

class CReminderView : public CQuestionView {
 public:
  // Builds the widgets on the main window's client rectangle (already 400 by 200), then reports
  // "vInstallPage" with "is_reinstall" = `reinstall` and "windows_name" = "覆盖安装".
  CReminderView(HWND main_window, IResourceMgr* resources, bool reinstall);

  // Page handling: buffered painting, hover (passive types 0, 1, 3, 5, 10), press (a press
  // outside a button drags the main window), click, WM_SHOW_FRONT. WM_CLOSE (for instance from
  // the task bar) ends the installer as the close button does.
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  // The installed product's program, given by the main window.
  void SetAppPath(const std::wstring& path) { app_path_ = path; }
  const std::wstring& app_path() const { return app_path_; }

 protected:
  bool IsPassiveType(int32_t type) const override;
  // Each branch first reports "vReInstallOpera" with its "event_name": "打开" ("打开软件") runs
  // the product as the logged-on user, hides the main window and ends the installer; "安装"
  // ("直接安装") posts WM_PAGE_COMMAND 1; the close button ("关闭") hides the main window and
  // ends the installer.
  void OnWidgetClick(int32_t index, LPARAM point) override;

 private:
  void ReportChoice(const char* event_name);
  void EndInstaller();

  std::wstring app_path_;
};

}  // namespace tavrin
