// The finish page: logo, "恭喜，安装成功" and the "立即体验" button, which starts the installed
// product as the logged-on user; either button ends the installer. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ui/base_view.h"

namespace tavrin {

class CFinishedView : public IBaseView {
 public:
  // Widget identifiers (layouts 5, spacers 6, texts 4).
  static constexpr int32_t kCloseId = 1;
  static constexpr int32_t kTryId = 2;
  static constexpr int32_t kLogoId = 3;
  static constexpr int32_t kTextId = 4;
  static constexpr int32_t kLayoutId = 5;
  static constexpr int32_t kSpacerId = 6;

  // Builds the widgets and lays them out on the main window's client rectangle. Reports nothing.
  CFinishedView(HWND main_window, IResourceMgr* resources);

  // WM_CLOSE ends the installer without a question (WM_QUIT, then the default procedure, which
  // destroys the window); the rest is the standard page handling.
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  // The installed product's program, set by the main window after a successful installation.
  void SetLaunchTarget(const std::wstring& target) { launch_target_ = target; }
  const std::wstring& launch_target() const { return launch_target_; }

 protected:
  // Close: "pCloseStartPage" and record "0004"/"0001". Try: "pImmediateUse", record
  // "0004"/"0002" and run the launch target as the logged-on user. After any button: hide the
  // main window and end the installer.
  void OnWidgetClick(int32_t index, LPARAM point) override;
  // The installer ends on every click: no state changes after it.
  bool UpdateStates(int32_t target, uint32_t event) override;

 private:
  std::wstring launch_target_;
  bool ending_ = false;
};

}  // namespace tavrin
