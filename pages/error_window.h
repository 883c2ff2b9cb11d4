// The try-again box ("网络异常") that the progress page shows after a failed download (mode 1)
// or a failed package installer (mode 2). Its answer: WM_RETRY_CONFIRMED posted to its own
// window for "立即重试".
#pragma once

#include <windows.h>

#include <cstdint>

#include "pages/dialog_window.h"
#include "pages/question_view.h"

namespace tavrin {

class ErrorView : public CQuestionView {
 public:
  ErrorView(HWND window, IResourceMgr* resources);

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  // 1 after a download failure (click records with window code "0007"), 2 after an install
  // failure ("0008"). The texts are the same in both modes.
  void set_mode(int32_t mode) { mode_ = mode; }
  int32_t mode() const { return mode_; }

 protected:
  // "立即重试": record "0001", post WM_RETRY_CONFIRMED; "稍后重试": record "0002". Then the
  // dialog hides and closes itself.
  void OnWidgetClick(int32_t index, LPARAM point) override;

 private:
  int32_t mode_ = 1;
};

class ErrorWindow : public CDialogWindow {
 public:
  // Raises Failure "create window error" when the window cannot be created.
  ErrorWindow(HWND parent, IResourceMgr* resources, const wchar_t* class_name);
  ErrorView* view() const { return static_cast<ErrorView*>(base_view()); }
};

}  // namespace tavrin
