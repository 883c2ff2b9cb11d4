/*
 * Builds and runs the custom install page. The constructor adds every widget in a fixed order, and
 * the section comments number them in that order, then lays them out once in the main window's
 * client area. Folder text reaches SetInstallPath in three ways: the edit box losing focus, the
 * browse link through the injected folder picker, and the main window. Each accepted folder
 * refreshes the size texts and space_ok_, which ApplySpaceRule turns into the install button's
 * state and the warning's visibility. UpdateStates drives hover and press states, and
 * OnWidgetClick posts page changes or records the programme choice.
 */
#include "pages/custome_view.h"

#include <shlobj.h>

#include "core/install/install_rules.h"
#include "core/support/file_system.h"
#include "core/support/text_convert.h"
#include "gateway/pkg_info.h"
#include "pages/page_styles.h"
#include "pages/size_text.h"
#include "pages/warn_window.h"
#include "telemetry/logger_server.h"
#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/edit_resource.h"
#include "ui/image_resource.h"
#include "ui/resource_manager.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/view_rules.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

// The same name goes to the quit confirmation and to the page-built report.
constexpr char kPageName[] = "自定义安装";
// Page numbers sent in WM_PAGE_COMMAND: the back link asks for page 1, the install button for page
// 3.
constexpr WPARAM kStartPage = 1;
constexpr WPARAM kProgressPage = 3;
// Width-to-height ratio of the install button, so a button 35 units wide is 10 units high.
constexpr double kInstallButtonAspect = 3.5;
constexpr int kEditTextCapacity = 260;  // characters read from the edit box
constexpr COLORREF kEditTextColor = RGB(0x1A, 0x1A, 0x1A);
constexpr COLORREF kEditBackColor = RGB(0xFF, 0xFF, 0xFF);

// Builds all four states with FourStyles from one style that differs from the page style only in
// colour, size and a transparent fill, so the background image shows behind the text.
WidgetStyles TextStyles(uint32_t text_color, int32_t size) {
  WidgetStyle style = PageStyle();
  style.text_color = text_color;
  style.fill_color = kTransparent;
  style.font_size = size;
  return FourStyles(style);
}

// The link buttons (back, browse): transparent fill, text 0xFF4D4D4D normal and disabled,
// 0xFF333333 hover and pressed; underlined (when asked) in the states 0..2; every other field
// keeps its default (left-aligned, so "返回" sits beside its arrow).
WidgetStyles LinkStyles(int32_t size, bool underlined) {
  WidgetStyle base = PageStyle();
  base.fill_color = kTransparent;
  base.font_size = size;
  WidgetStyles styles = FourStyles(base);
  const uint32_t texts[] = {0xFF4D4D4D, 0xFF333333, 0xFF333333, 0xFF4D4D4D};
  for (size_t state = 0; state < 4; ++state) {
    styles[state].text_color = texts[state];
    styles[state].underline = underlined && state < 3;
  }
  return styles;
}

// With no package information the size is 0, so the required-size text shows 0 and any drive with
// free space passes the strict room check in SetInstallPath.
int64_t PackageInstallationSize() {
  IPkgInfo* info = GetPkgInfo();
  return info ? info->GetInstallationSize() : 0;
}

}  // namespace

// A null result from the dialog leaves the default outcome kCancelled. Any PIDL it returns is
// freed here, whether or not it converts to a path.
FolderPick PickFolderWithShell(HWND owner) {
  FolderPick pick;
  // The new-style picker needs OLE on this thread; a thread that already has it keeps it.
  const HRESULT ole = ::OleInitialize(nullptr);
  // Zero-initialised, so every field not set below stays empty.
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;
  info.lpszTitle = L"安装路径选择：";
  info.ulFlags = BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
  if (chosen) {
    wchar_t path[MAX_PATH] = {};
    // A folder that fails the conversion, or that converts to an empty string, is reported as
    // kNoPath and not as a pick.
    if (::SHGetPathFromIDListW(chosen, path) && path[0]) {
      pick.outcome = FolderPick::kPicked;
      pick.path = path;
    } else {
      pick.outcome = FolderPick::kNoPath;
    }
    ::CoTaskMemFree(chosen);
  }
  // SUCCEEDED also covers S_FALSE, returned when this thread already had OLE. Each successful
  // OleInitialize must be matched by one OleUninitialize, and a failed one must not be.
  if (SUCCEEDED(ole))
    ::OleUninitialize();
  return pick;
}

// The required size and the folder picker start as the package size and the shell picker, and the
// setters can replace them. The quit confirmation gets a factory lambda that captures the resource
// manager pointer by value and builds its warn window.
CCustomeView::CCustomeView(HWND main_window, IResourceMgr* resources, bool reinstall)
    : IBaseView(main_window, resources, Kind::kPage),
      reinstall_(reinstall),
      required_size_(&PackageInstallationSize),
      folder_picker_(&PickFolderWithShell),
      quit_(
          [resources](HWND owner, const wchar_t* class_name, int32_t mode) {
            return MakeWarnWindow(owner, resources, class_name, mode);
          },
          L"CustomeChildCloseWnd",
          2,
          kPageName) {
  SetInteractiveRange(kBackId, kInstallId);
  // Enter installs; Escape goes back to the start page. Keys typed into the folder box stay there.
  SetKeyButtons(kInstallId, kBackId);
  // Returns null pictures when there is no resource manager, so image widgets and the back link
  // are still built, only without images.
  auto picture = [resources](const wchar_t* name) {
    return resources ? resources->GetImage(name) : nullptr;
  };
  // Every spacer shares kSpacerId, so spacers fall into the default cases of UpdateStates and
  // OnWidgetClick.
  auto spacer = [this] { return AddWidget(std::make_unique<CSpacerResource>(kSpacerId)); };
  const WidgetStyles label_styles = TextStyles(0xFF4D4D4D, 14);
  const WidgetStyles value_styles = TextStyles(0xFF1A1A1A, 14);
  auto label = [this, &label_styles](const wchar_t* text) {
    return AddWidget(std::make_unique<CTextResource>(kLabelId, text, &label_styles));
  };

  // 1, 2: root column and background.
  auto* root = AddWidget(MakeLayout(kLayoutId, kLayoutColumn, 20, 24, 20, 0));
  const WidgetStyles background_styles = PageBackgroundStyles();
  root->SetBackground(AddWidget(std::make_unique<CImageResource>(
      kWidgetBackground, 0, picture(L"main_bg.png"), &background_styles)));

  // 3..5: top row with the back link.
  auto* top_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  const WidgetStyles back_styles = LinkStyles(16, /*underlined=*/false);
  auto* back = AddWidget(std::make_unique<CButtonResource>(kBackId, L"返回", &back_styles));
  back->SetStatePicture(kStateNormal, picture(L"custom_btn_back_normal.png"));
  back->SetStatePicture(kStateHover, picture(L"custom_btn_back_hover.png"));
  back->SetStatePicture(kStatePressed, picture(L"custom_btn_back_press.png"));
  // Back link and spacer share the top row with weights 5 and 23.
  top_row->AddChild(back, 5);
  top_row->AddChild(spacer(), 23);
  root->AddChild(top_row, 4);

  // 6..8: content column, title, gap.
  auto* content = AddWidget(MakeLayout(kLayoutId, kLayoutColumn, 24, 30, 24, 30));
  const WidgetStyles title_styles = TextStyles(0xFF1A1A1A, 24);
  content->AddChild(
      AddWidget(std::make_unique<CTextResource>(kLabelId, L"自定义安装", &title_styles)), 8);
  content->AddChild(spacer(), 3);

  // 9..12: folder row: label, edit box, browse link.
  auto* folder_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  folder_row->AddChild(label(L"安装路径: "), 8);
  // The edit box is created as a native control on the main window. The pointer is kept because
  // HandleMessage and OnWidgetClick reach that control through it.
  edit_ = AddWidget(std::make_unique<CEditResource>(main_window, &value_styles));
  edit_->SetOutsets(0, 4);
  // The edit box gets weight 38 of the row's 50, between its label (8) and the browse link (4).
  folder_row->AddChild(edit_, 38);
  WidgetStyles browse_styles = LinkStyles(14, /*underlined=*/true);
  browse_styles[kStateDisabled] = PageStyle();  // never disabled
  folder_row->AddChild(
      AddWidget(std::make_unique<CButtonResource>(kBrowseId, L"浏览", &browse_styles)), 4);
  content->AddChild(folder_row, 4);
  content->AddChild(spacer(), 3);

  // 14..19: space row: required and free space, warning.
  auto* space_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  space_row->AddChild(label(L"所需空间: "), 8);
  // Starts empty; SetInstallPath fills this text and the free-space text on each accepted folder.
  required_ = AddWidget(std::make_unique<CTextResource>(kRequiredId, L"", &value_styles));
  space_row->AddChild(required_, 8);
  space_row->AddChild(label(L"可用空间: "), 8);
  free_ = AddWidget(std::make_unique<CTextResource>(kFreeId, L"", &value_styles));
  space_row->AddChild(free_, 8);
  WidgetStyles warning_styles = FourStyles(PageStyle());
  warning_styles[kStateNormal].text_color = 0xFFFF4D4F;
  warning_styles[kStateNormal].font_size = 12;
  warning_ = AddWidget(
      std::make_unique<CTextResource>(kWarningId, L"（该磁盘分区可用空间不足）", &warning_styles));
  // Hidden until ApplySpaceRule finds too little room.
  warning_->SetVisible(false);
  space_row->AddChild(warning_, 18);
  content->AddChild(space_row, 4);
  content->AddChild(spacer(), 3);

  // 21..23: options row with the experience programme box.
  auto* options_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  options_row->AddChild(label(L"其它选项: "), 8);
  WidgetStyles box_styles = FourStyles(PageStyle());
  const uint32_t box_texts[] = {0xFF4D4D4D, 0xFF333333, 0xFF333333};
  // Only states 0 to 2 are restyled. Nothing on this page disables the check box, so its disabled
  // state keeps the plain page style.
  for (size_t state = 0; state < 3; ++state) {
    box_styles[state].fill_color = kTransparent;
    box_styles[state].border_color = kTransparent;
    box_styles[state].font_size = 14;
    box_styles[state].text_color = box_texts[state];
  }
  experience_box_ = AddWidget(std::make_unique<CCheckboxResource>(
      kExperienceId, L"同意并参加用户体验改善计划", picture(L"main_checkbox_select.png"),
      picture(L"main_checkbox_deselect.png"), &box_styles));
  // Drawn 4 pixels shorter at top and bottom.
  experience_box_->SetOutsets(0, -4);
  options_row->AddChild(experience_box_, 42);
  content->AddChild(options_row, 4);
  content->AddChild(spacer(), 2);

  // 25..28: button row with the install button.
  auto* button_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  // Spacers of weight 24 on both sides keep the install button (23) centred in its row.
  button_row->AddChild(spacer(), 24);
  const WidgetStyles red = RedButtonStyles();
  install_ = AddWidget(std::make_unique<CButtonResource>(kInstallId, L"立即安装", &red));
  install_->SetAspectRatio(kInstallButtonAspect);
  button_row->AddChild(install_, 23);
  button_row->AddChild(spacer(), 24);
  content->AddChild(button_row, 18);

  // 29: the message line only reserves its row.
  WidgetStyles message_styles = FourStyles(PageStyle());
  message_styles[kStateNormal].text_color = 0xFFFF4D4F;
  message_styles[kStateNormal].font_size = 13;
  message_styles[kStateNormal].horizontal_alignment = kAlignCenter;
  // No pointer to this widget is kept, so its empty text never changes here.
  content->AddChild(AddWidget(std::make_unique<CTextResource>(kLabelId, L"", &message_styles)), 1);
  root->AddChild(content, 88);

  // Must come after every widget has been added and attached, because it lays out the whole tree
  // once.
  LayOutInClientArea(root, main_window);

  ReportPageBuilt(reinstall_, kPageName);
}

CCustomeView::~CCustomeView() = default;

// WM_CLOSE does not close the window here. It runs the quit confirmation, which is told whether
// this is a reinstall.
LRESULT CCustomeView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      quit_.Run(window_, reinstall_);
      return 0;
    case WM_COMMAND:
      // Losing focus is the moment the edit box's text is applied. At most kEditTextCapacity
      // characters are read; the extra element holds the terminator.
      if (LOWORD(wparam) == kEditId && HIWORD(wparam) == EN_KILLFOCUS) {
        wchar_t text[kEditTextCapacity + 1] = {};
        ::GetWindowTextW(edit_->control(), text, kEditTextCapacity + 1);
        SetInstallPath(text);
      }
      // The notification still goes on to the default procedure after the text is applied.
      return ::DefWindowProcW(window_, message, wparam, lparam);
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      ::SetTextColor(dc, kEditTextColor);
      ::SetBkColor(dc, kEditBackColor);
      // A solid white brush: with a hollow one the control never erases, and characters deleted
      // or scrolled away (or an old selection) stay on the screen beside the real text.
      return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
    }
    // A click on any widget other than the edit box, or on empty space, takes focus back to the
    // main window. If the edit box had focus, that sends EN_KILLFOCUS and applies its text before
    // the click is handled as usual.
    case WM_LBUTTONDOWN: {
      const IBaseResource* hit = widget(HitTest(lparam));
      // Taking the focus from the edit box makes it hand its text over (EN_KILLFOCUS).
      if (!hit || hit->type() != kWidgetEdit)
        ::SetFocus(window_);
      return HandleStandardMessage(message, wparam, lparam);
    }
    default:
      return HandleStandardMessage(message, wparam, lparam);
  }
}

// If the text is unchanged, nothing happens. If ApplyChosenFolder refuses it, the edit box only
// gets the current folder back. Otherwise the path, the append flag and space_ok_ are replaced.
void CCustomeView::SetInstallPath(const std::wstring& folder) {
  const ChosenFolder choice = ApplyChosenFolder(install_path_, folder, append_product_folder_);
  if (!choice.changed) {
    if (choice.refused)
      edit_->SetText(install_path_);
    return;
  }
  // A null size source counts as 0 bytes.
  const int64_t required = required_size_ ? required_size_() : 0;
  const int64_t free = GetFreeSpace(folder);
  // The comparison is strict: with 2 GB required and exactly 2 GB free, space_ok_ becomes false,
  // the install button is disabled and the warning shows.
  space_ok_ = required < free;
  install_path_ = choice.path;
  append_product_folder_ = choice.append_flag;
  // SizeText gives narrow text, which is widened for the text widget.
  required_->SetText(Utf8ToWide(SizeText(static_cast<double>(required))));
  free_->SetText(Utf8ToWide(SizeText(static_cast<double>(free))));
  // The button and the warning follow the new folder at once, not only at the next state update.
  ApplySpaceRule();
  // The edit box shows the accepted path, which can be longer than the typed text when the product
  // folder was appended.
  edit_->SetText(install_path_);
  InvalidateAll();
}

// Adds check boxes to the base view's passive types.
bool CCustomeView::IsPassiveType(int32_t type) const {
  return type == kWidgetCheckbox || IBaseView::IsPassiveType(type);
}

// A check box is always clickable; a button is clickable only while not disabled, so the install
// button ignores clicks while space is short.
bool CCustomeView::IsClickable(int32_t index) const {
  const IBaseResource* w = widget(index);
  if (!w)
    return false;
  if (w->type() == kWidgetCheckbox)
    return true;
  return w->type() == kWidgetButton && w->state() != kStateDisabled;
}

// Walks every widget and compares each index with target, so only the targeted widget reacts to
// the event; the others move back according to NextButtonState.
bool CCustomeView::UpdateStates(int32_t target, uint32_t event) {
  bool changed = false;
  for (size_t i = 0; i < widget_count(); ++i) {
    IBaseResource* w = widget(static_cast<int32_t>(i));
    const bool is_target = static_cast<int32_t>(i) == target;
    switch (w->id()) {
      case kInstallId:
        // While space is short the install button is skipped, so hover or press can never lift it
        // out of the disabled state.
        if (!space_ok_)
          break;
        [[fallthrough]];
      case kBackId:
      case kBrowseId: {
        const int32_t next = NextButtonState(is_target, event, w->state());
        if (next != w->state()) {
          w->SetState(next);
          changed = true;
        }
        break;
      }
      case kExperienceId:
        // Only a release on the box itself flips it, so pressing without releasing changes
        // nothing.
        if (is_target && event == kStateEventReleased) {
          experience_box_->SetChecked(!experience_box_->checked());
          changed = true;
        }
        break;
      default:
        break;
    }
  }
  // Runs after the loop so the install button and the warning always match space_ok_, whatever the
  // loop did.
  if (ApplySpaceRule())
    changed = true;
  return changed;
}

// Touches only what differs from the rule. When both already match it returns false, and callers
// can skip a redraw.
bool CCustomeView::ApplySpaceRule() {
  bool changed = false;
  if (space_ok_) {
    if (install_->state() == kStateDisabled) {
      install_->SetState(kStateNormal);
      changed = true;
    }
    if (warning_->visible()) {
      warning_->SetVisible(false);
      changed = true;
    }
  } else {
    if (install_->state() != kStateDisabled) {
      install_->SetState(kStateDisabled);
      changed = true;
    }
    if (!warning_->visible()) {
      warning_->SetVisible(true);
      changed = true;
    }
  }
  return changed;
}

// Both page changes hide the native edit control first, since it belongs to the main window and
// not to the drawn page.
void CCustomeView::OnWidgetClick(int32_t index, LPARAM) {
  const IBaseResource* w = widget(index);
  if (!w)
    return;
  switch (w->id()) {
    case kBackId:
      ::ShowWindow(edit_->control(), SW_HIDE);
      ::PostMessageW(window_, WM_PAGE_COMMAND, kStartPage, 0);
      break;
    case kBrowseId:
      Browse();
      break;
    case kInstallId: {
      // A disabled install button does nothing: no event is sent and the page stays.
      if (w->state() == kStateDisabled)
        break;
      // The confirm events are sent before the page change is posted.
      ILoggerServer& reporter = LoggerServer();
      reporter.ClearProperties();
      reporter.SetStringProperty("confirm_entrance", "开始安装");
      reporter.SendEvent("pConfirmInstall");
      reporter.SendClick("0002", "0005", "");
      ::ShowWindow(edit_->control(), SW_HIDE);
      ::PostMessageW(window_, WM_PAGE_COMMAND, kProgressPage, 0);
      break;
    }
    case kExperienceId:
      // The box toggles in the state update that follows: read it before.
      experience_ = experience_box_->checked() ? 0 : 1;
      break;
    default:
      break;
  }
}

// With no picker set the outcome is kCancelled, and nothing happens. Only kNoPath shows the error
// box.
void CCustomeView::Browse() {
  const FolderPick pick = folder_picker_ ? folder_picker_(window_) : FolderPick{};
  if (pick.outcome == FolderPick::kPicked)
    SetInstallPath(pick.path);
  else if (pick.outcome == FolderPick::kNoPath)
    ::MessageBoxW(window_, L"请选择正确的安装路径！", L"路径选择错误", MB_OK);
}

}  // namespace tavrin
