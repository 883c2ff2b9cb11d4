// The final install reminder, shown after the third failed package installer run: it offers to
// open the downloaded package with its own user interface. Either answer ends the creator's loop
// with WM_QUIT, after which the installer ends.
#pragma once

#include <windows.h>

#include <string>

#include "pages/dialog_window.h"
#include "pages/question_view.h"

namespace tavrin {

class InstallReminderView : public CQuestionView {
 public:
  InstallReminderView(HWND window, IResourceMgr* resources);

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  // The downloaded package file.
  void set_package_path(const std::wstring& path) { package_path_ = path; }
  const std::wstring& package_path() const { return package_path_; }

 protected:
  // "确认": record "0011"/"0001", open the package with the shell's "open" verb, shown normally;
  // "取消": record "0011"/"0002". Then WM_QUIT to its own window (the window is not hidden).
  void OnWidgetClick(int32_t index, LPARAM point) override;

 private:
  std::wstring package_path_;
};

class InstallReminderWindow : public CDialogWindow {
 public:
  // Raises Failure "create window error" when the window cannot be created.
  InstallReminderWindow(HWND parent, IResourceMgr* resources, const wchar_t* class_name);
  InstallReminderView* view() const { return static_cast<InstallReminderView*>(base_view()); }
};

}  // namespace tavrin
