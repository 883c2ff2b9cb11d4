// The start page: logo and product name, the "立即安装" button, the agreement check box with the
// user agreement link and its hint, and the "自定义安装" link. Installing is possible only while
// the agreement is ticked and the install folder's drive has room. The page reports the user's
// choice to the main window with WM_PAGE_COMMAND; it starts nothing itself. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ui/base_view.h"
#include "ui/modal_dialog.h"

namespace tavrin {

class CButtonResource;
class CCheckboxResource;
class CTextResource;

class CBeginView : public IBaseView {
 public:
  // Widget identifiers.
  static constexpr int32_t kBackgroundId = 0;
  static constexpr int32_t kLogoId = 1;
  static constexpr int32_t kCloseId = 2;
  static constexpr int32_t kInstallId = 3;
  static constexpr int32_t kCustomId = 4;
  static constexpr int32_t kAgreementLinkId = 5;
  static constexpr int32_t kAgreementBoxId = 6;
  static constexpr int32_t kHintId = 7;
  static constexpr int32_t kTextId = 8;
  static constexpr int32_t kLayoutId = 9;
  static constexpr int32_t kSpacerId = 10;

  // Builds the widgets, lays them out on the main window's client rectangle and reports
  // "vInstallPage" with "is_reinstall" = `reinstall` and "windows_name" = "立即安装".
  CBeginView(HWND main_window, IResourceMgr* resources, bool reinstall);
  ~CBeginView() override;

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  // Set by the main window each time it shows the page: whether the install folder's drive has
  // more free space than the installation needs. Without room the install button is disabled;
  // with room it is enabled again while the agreement is ticked.
  void SetSpaceOk(bool space_ok);
  bool space_ok() const { return space_ok_; }
  bool agreed() const { return agreed_; }
  // The open quit warning, null when none.
  HWND quit_dialog() const { return quit_.dialog(); }

  // The product's web host of the agreement address (a deployment value by default).
  void set_web_host(const std::string& host) { web_host_ = host; }

 protected:
  bool IsPassiveType(int32_t type) const override;
  // Everything but the logo and a disabled button.
  bool IsClickable(int32_t index) const override;
  bool UpdateStates(int32_t target, uint32_t event) override;
  void OnWidgetClick(int32_t index, LPARAM point) override;

 private:
  void RunQuitConfirmation();

  bool reinstall_;
  bool agreed_ = true;
  bool space_ok_ = true;
  std::string web_host_;
  CQuitConfirmation quit_;
  CButtonResource* install_ = nullptr;
  CButtonResource* custom_ = nullptr;
  CCheckboxResource* agreement_ = nullptr;
  CTextResource* hint_ = nullptr;
};

}  // namespace tavrin
