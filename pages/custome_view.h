// The custom install page: the install folder in an edit box with a "浏览" folder picker, the
// space the product needs and the space free on the folder's drive (with a red warning when it
// is too small), the user-experience programme check box, "返回" to the start page and
// "立即安装". The main window takes the chosen folder and the programme choice over when it
// leaves the page. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/base_view.h"
#include "ui/modal_dialog.h"

namespace tavrin {

class CButtonResource;
class CCheckboxResource;
class CEditResource;
class CTextResource;

// What the folder picker gave.
struct FolderPick {
  enum Outcome {
    kCancelled,  // the user closed the picker without a choice
    kPicked,     // `path` holds the file-system path of the chosen folder
    kNoPath,     // a folder was chosen that has no file-system path (a virtual folder)
  };
  Outcome outcome = kCancelled;
  std::wstring path;
};

// The system folder picker owned by `owner`: title "安装路径选择：", new-style dialog, no root.
FolderPick PickFolderWithShell(HWND owner);

class CCustomeView : public IBaseView {
 public:
  // Widget identifiers (layouts 11, spacers 12, labels and the title 10).
  static constexpr int32_t kBackId = 1;
  static constexpr int32_t kBrowseId = 2;
  static constexpr int32_t kInstallId = 3;
  static constexpr int32_t kEditId = 5;
  static constexpr int32_t kRequiredId = 6;
  static constexpr int32_t kFreeId = 7;
  static constexpr int32_t kWarningId = 8;
  static constexpr int32_t kExperienceId = 9;
  static constexpr int32_t kLabelId = 10;
  static constexpr int32_t kLayoutId = 11;
  static constexpr int32_t kSpacerId = 12;

  // Bytes the installation needs (the package information's installation size by default; 0
  // when there is no package information).
  using RequiredSize = std::function<int64_t()>;
  using FolderPicker = std::function<FolderPick(HWND owner)>;

  // Builds the widgets (the edit box is a native child control of the main window), lays them
  // out and reports "vInstallPage" with "is_reinstall" = `reinstall` and "windows_name" =
  // "自定义安装". Raises Failure "create widget error" when the edit box cannot be created.
  CCustomeView(HWND main_window, IResourceMgr* resources, bool reinstall);
  ~CCustomeView() override;

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  // Applies a folder typed, picked or handed over by the main window (ApplyChosenFolder): the
  // same text changes nothing; an invalid one puts the current folder back into the edit box;
  // otherwise the product folder Tavrin\tavrinorvik is appended unless the text contains it or
  // the append flag was cleared (which takes the text as it is, once). Then the size texts, the
  // room check (required < free) with the install button and the warning, and the edit box show
  // the new folder.
  void SetInstallPath(const std::wstring& folder);
  const std::wstring& install_path() const { return install_path_; }
  // The main window clears the flag before handing over an existing installation's folder.
  void SetAppendProductFolder(bool append) { append_product_folder_ = append; }
  bool append_product_folder() const { return append_product_folder_; }
  // 1 while the experience programme box is ticked, 0 when unticked.
  int32_t experience() const { return experience_; }
  bool space_ok() const { return space_ok_; }
  HWND quit_dialog() const { return quit_.dialog(); }
  CEditResource* edit() const { return edit_; }

  // Seams: where the required size comes from and which folder picker runs.
  void set_required_size(RequiredSize source) { required_size_ = std::move(source); }
  void set_folder_picker(FolderPicker picker) { folder_picker_ = std::move(picker); }

 protected:
  bool IsPassiveType(int32_t type) const override;
  // Check boxes and enabled buttons.
  bool IsClickable(int32_t index) const override;
  bool UpdateStates(int32_t target, uint32_t event) override;
  void OnWidgetClick(int32_t index, LPARAM point) override;

 private:
  // With room: a disabled install button becomes normal and the warning hides; without: the
  // button is disabled and the warning shows. True when something changed.
  bool ApplySpaceRule();
  void Browse();

  bool reinstall_;
  std::wstring install_path_;
  bool space_ok_ = true;
  int32_t experience_ = 1;
  bool append_product_folder_ = true;
  RequiredSize required_size_;
  FolderPicker folder_picker_;
  CQuitConfirmation quit_;
  CEditResource* edit_ = nullptr;
  CButtonResource* install_ = nullptr;
  CTextResource* required_ = nullptr;
  CTextResource* free_ = nullptr;
  CTextResource* warning_ = nullptr;
  CCheckboxResource* experience_box_ = nullptr;
};

}  // namespace tavrin
