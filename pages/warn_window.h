// The quit warning ("确定要取消安装吗？") that the start and custom pages show on WM_CLOSE or their
// close button. Its answer: WM_QUIT_CONFIRMED posted to its own window for "确认".
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "pages/dialog_window.h"
#include "pages/question_view.h"

namespace tavrin {

class WarnView : public CQuestionView {
 public:
  WarnView(HWND window, IResourceMgr* resources);

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  // 1 opened by the start page (click records with window code "0005"), 2 by the custom page
  // ("0006").
  void set_mode(int32_t mode) { mode_ = mode; }
  int32_t mode() const { return mode_; }

 protected:
  // "确认": record "0001", post WM_QUIT_CONFIRMED; "取消": record "0002"; close button: no
  // record. Then the dialog hides and closes itself.
  void OnWidgetClick(int32_t index, LPARAM point) override;

 private:
  int32_t mode_ = 1;
};

class WarnWindow : public CDialogWindow {
 public:
  // Raises Failure "create window error" when the window cannot be created.
  WarnWindow(HWND parent, IResourceMgr* resources, const wchar_t* class_name);
  WarnView* view() const { return static_cast<WarnView*>(base_view()); }
};

// The factory the start and custom pages give their quit confirmation (ui/modal_dialog.h).
std::unique_ptr<IBaseWindow> MakeWarnWindow(HWND owner,
                                            IResourceMgr* resources,
                                            const wchar_t* class_name,
                                            int32_t mode);

}  // namespace tavrin
