// The final download reminder, shown after the third failed download: it offers to open the
// package's download address in the user's browser. Either answer ends the creator's loop with
// WM_QUIT, after which the installer ends.
#pragma once

#include <windows.h>

#include <string>

#include "pages/dialog_window.h"
#include "pages/question_view.h"

namespace tavrin {

class DownloadReminderView : public CQuestionView {
 public:
  // The default address starts as the fixed fallback package address of this system.
  DownloadReminderView(HWND window, IResourceMgr* resources);

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  // The address the downloader used (narrow text from the network).
  void set_download_address(const std::string& address) { download_address_ = address; }
  const std::string& download_address() const { return download_address_; }
  // Opened instead when the download address is not an http or https address.
  void set_default_address(const std::string& address) { default_address_ = address; }
  const std::string& default_address() const { return default_address_; }
  // What "确认" hands to the browser: the download address when IsWebAddress accepts it, else
  // the default address.
  std::string AddressToOpen() const;

 protected:
  // "确认": record "0010"/"0001", open AddressToOpen through the reporter's OpenUrl; "取消":
  // record "0010"/"0002". Then WM_QUIT to its own window (the window is not hidden).
  void OnWidgetClick(int32_t index, LPARAM point) override;

 private:
  std::string download_address_;
  std::string default_address_;
};

class DownloadReminderWindow : public CDialogWindow {
 public:
  // Raises Failure "create window error" when the window cannot be created.
  DownloadReminderWindow(HWND parent, IResourceMgr* resources, const wchar_t* class_name);
  DownloadReminderView* view() const { return static_cast<DownloadReminderView*>(base_view()); }
};

}  // namespace tavrin
