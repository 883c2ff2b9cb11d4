/*
 * Builds the start page's whole widget tree once, in the constructor, and then drives it from
 * pointer and key events. UpdateStates gets the target widget index and the event, and it moves
 * each button between normal, hover, pressed and disabled; it also toggles the agreement box on
 * release. OnWidgetClick then sends the click report and acts on it. The fields agreed_ and
 * space_ok_ are shared by SetSpaceOk, UpdateStates and OnWidgetClick: the install button changes
 * state only while both hold, and the custom link only while agreed_ holds. The close button and
 * WM_CLOSE both run the quit confirmation instead of closing.
 */
#include "pages/begin_view.h"

#include <deployment/values.h>

#include "core/support/text_convert.h"
#include "pages/page_styles.h"
#include "pages/progress_rules.h"
#include "pages/shell_open.h"
#include "pages/warn_window.h"
#include "telemetry/logger_server.h"
#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/image_resource.h"
#include "ui/resource_manager.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/view_rules.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

// Sent as the window code with every click report on this page; the second SendClick argument
// names the widget.
constexpr char kWindowCode[] = "0001";
constexpr char kPageName[] = "立即安装";  // "windows_name" and "confirm_entrance"
// The choice carried in WM_PAGE_COMMAND's wparam: 2 for the custom page, 3 for the progress page.
constexpr WPARAM kCustomPage = 2;
constexpr WPARAM kProgressPage = 3;
constexpr double kInstallButtonAspect = 3.5;

// The agreement and custom links: transparent fill, size 14, text 0xFF4D4D4D normal and
// disabled, 0xFF333333 hover and pressed; every other field keeps its default (left-aligned).
WidgetStyles LinkStyles(bool underlined) {
  WidgetStyle base = PageStyle();
  base.fill_color = kTransparent;
  base.font_size = 14;
  WidgetStyles styles = FourStyles(base);
  // Indexed by state in the order normal, hover, pressed, disabled.
  const uint32_t texts[] = {0xFF4D4D4D, 0xFF333333, 0xFF333333, 0xFF4D4D4D};
  for (size_t state = 0; state < 4; ++state) {
    styles[state].text_color = texts[state];
    // Only states 0 to 2 are underlined, so a disabled underlined link loses its underline.
    styles[state].underline = underlined && state < 3;
  }
  return styles;
}

}  // namespace

CBeginView::CBeginView(HWND main_window, IResourceMgr* resources, bool reinstall)
    : IBaseView(main_window, resources, Kind::kPage),
      reinstall_(reinstall),
      web_host_(deployment::kProductWebHost),
      quit_(
          [resources](HWND owner, const wchar_t* class_name, int32_t mode) {
            // The factory captures the page's resource manager, so every quit warning is built
            // from the same resources as the page.
            return MakeWarnWindow(owner, resources, class_name, mode);
          },
          L"BeginChildCloseWnd",
          1,
          kPageName) {
  // With the ids below, this range runs from 2 to 6: the close button, install, custom, agreement
  // link and agreement box; the background, logo, hint, text, layout and spacers fall outside it.
  SetInteractiveRange(kCloseId, kAgreementBoxId);
  // Enter installs (while the button takes clicks); Escape is the close button.
  SetKeyButtons(kInstallId, kCloseId);
  auto picture = [resources](const wchar_t* name) {
    // Without a resource manager every picture is null, and the page still builds with empty
    // images.
    return resources ? resources->GetImage(name) : nullptr;
  };
  // Every spacer is a new widget sharing kSpacerId, so ids on this page are not unique;
  // UpdateStates' switch lets them fall to its default case.
  auto spacer = [this] { return AddWidget(std::make_unique<CSpacerResource>(kSpacerId)); };

  // 1, 2: root column and background.
  auto* root = AddWidget(MakeLayout(kLayoutId, kLayoutColumn, 20, 24, 20, 24));
  const WidgetStyles background_styles = PageBackgroundStyles();
  root->SetBackground(AddWidget(std::make_unique<CImageResource>(
      kWidgetBackground, kBackgroundId, picture(L"main_bg.png"), &background_styles)));

  // 3..5: title row with the close button.
  auto* title_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  title_row->AddChild(spacer(), 27);
  auto* close = AddWidget(MakeCloseButton(kCloseId, resources));
  title_row->AddChild(close, 1);
  root->AddChild(title_row, 4);

  // 6..9: gap, logo column with the logo and the product name.
  root->AddChild(spacer(), 3);
  auto* logo_column = AddWidget(MakeLayout(kLayoutId, kLayoutColumn));
  logo_column->AddChild(
      AddWidget(std::make_unique<CImageResource>(kWidgetImage, kLogoId, picture(L"logo.png"))), 15);
  WidgetStyles name_styles = FourStyles(PageStyle());
  name_styles[kStateNormal].text_color = 0xFF1A1A1A;
  name_styles[kStateNormal].font_size = 24;
  name_styles[kStateNormal].horizontal_alignment = kAlignCenter;
  logo_column->AddChild(
      AddWidget(std::make_unique<CTextResource>(kTextId, L"Tavrin Orvik", &name_styles)), 4);
  root->AddChild(logo_column, 42);

  // 10: the message line only reserves its row.
  WidgetStyles message_styles = FourStyles(PageStyle());
  message_styles[kStateNormal].text_color = 0xFFFF4D4F;
  message_styles[kStateNormal].font_size = 14;
  message_styles[kStateNormal].horizontal_alignment = kAlignCenter;
  root->AddChild(AddWidget(std::make_unique<CTextResource>(kTextId, L"", &message_styles)), 6);

  // 11..14: button row with the install button.
  auto* button_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  button_row->AddChild(spacer(), 25);
  const WidgetStyles red = RedButtonStyles();
  // install_ is kept so that SetSpaceOk and the agreement toggle can set its state directly.
  install_ = AddWidget(std::make_unique<CButtonResource>(kInstallId, L"立即安装", &red));
  install_->SetAspectRatio(kInstallButtonAspect);
  button_row->AddChild(install_, 21);
  button_row->AddChild(spacer(), 25);
  root->AddChild(button_row, 16);

  // 15..20: gap, agreement row: check box, agreement link, hint, custom link.
  root->AddChild(spacer(), 10);
  auto* agreement_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow, 0, 10, 0, 0));
  WidgetStyles box_styles = FourStyles(PageStyle());
  const uint32_t box_texts[] = {0xFF4D4D4D, 0xFF333333, 0xFF333333};
  // Only three states are styled; the disabled state keeps the page defaults, and no code here
  // disables the box.
  for (size_t state = 0; state < 3; ++state) {
    box_styles[state].font_size = 14;
    box_styles[state].fill_color = kTransparent;
    box_styles[state].border_color = kTransparent;
    box_styles[state].text_color = box_texts[state];
  }
  agreement_ = AddWidget(std::make_unique<CCheckboxResource>(
      kAgreementBoxId, L"我已阅读并同意", picture(L"main_checkbox_select.png"),
      picture(L"main_checkbox_deselect.png"), &box_styles));
  agreement_row->AddChild(agreement_, 12);
  const WidgetStyles agreement_link_styles = LinkStyles(/*underlined=*/true);
  agreement_row->AddChild(AddWidget(std::make_unique<CButtonResource>(
                              kAgreementLinkId, L"用户使用协议", &agreement_link_styles)),
                          10);
  WidgetStyles hint_styles = FourStyles(PageStyle());
  hint_styles[kStateNormal].text_color = 0xFFFF4D4F;
  hint_styles[kStateNormal].font_size = 12;
  hint_styles[kStateNormal].horizontal_alignment = kAlignNear;
  hint_styles[kStateNormal].vertical_alignment = kAlignCenter;
  hint_ = AddWidget(
      std::make_unique<CTextResource>(kHintId, L"（勾选已阅读用户协议后才能安装）", &hint_styles));
  // The hint starts hidden because agreed_ starts true; the toggle in UpdateStates shows it
  // whenever the box is unticked.
  hint_->SetVisible(false);
  agreement_row->AddChild(hint_, 20);
  WidgetStyles custom_styles = LinkStyles(/*underlined=*/false);
  for (auto& style : custom_styles) {
    // Right-aligned, with its picture to the right of the text.
    style.horizontal_alignment = kAlignFar;
    style.picture_side = kPictureRight;
  }
  custom_ = AddWidget(std::make_unique<CButtonResource>(kCustomId, L"自定义安装", &custom_styles));
  custom_->SetStatePicture(kStateNormal, picture(L"main_word_custom_normal.png"));
  custom_->SetStatePicture(kStateHover, picture(L"main_word_custom_hover.png"));
  custom_->SetStatePicture(kStatePressed, picture(L"main_word_custom_press.png"));
  // The disabled link keeps the normal picture, and LinkStyles gives it the normal text color, so
  // a disabled custom link looks the same as an enabled one.
  custom_->SetStatePicture(kStateDisabled, picture(L"main_word_custom_normal.png"));
  agreement_row->AddChild(custom_, 10);
  root->AddChild(agreement_row, 6);

  // Laid out only after the tree is complete, on the main window's client rectangle.
  LayOutInClientArea(root, main_window);

  ReportPageBuilt(reinstall_, kPageName);
}

CBeginView::~CBeginView() = default;

LRESULT CBeginView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    // Returning 0 here keeps WM_CLOSE away from HandleStandardMessage, so only the confirmation
    // can end the page.
    RunQuitConfirmation();
    return 0;
  }
  return HandleStandardMessage(message, wparam, lparam);
}

void CBeginView::SetSpaceOk(bool space_ok) {
  // An unchanged value returns early, so calling this on every show repaints nothing.
  if (space_ok == space_ok_)
    return;
  space_ok_ = space_ok;
  // An unticked agreement keeps the button disabled even when there is room.
  if (!space_ok_)
    install_->SetState(kStateDisabled);
  else if (agreed_)
    install_->SetState(kStateNormal);
  // Example: space returns while the box is unticked, so the button stays disabled; only the
  // repaint happens.
  InvalidateAll();
}

bool CBeginView::IsPassiveType(int32_t type) const {
  return type == kWidgetCheckbox || IBaseView::IsPassiveType(type);
}

bool CBeginView::IsClickable(int32_t index) const {
  const IBaseResource* w = widget(index);
  // A bad index, the background image and the logo image never take clicks.
  if (!w || w->type() == kWidgetImage)
    return false;
  // Only buttons are refused when disabled; the check box keeps taking clicks in any state.
  return !(w->type() == kWidgetButton && w->state() == kStateDisabled);
}

bool CBeginView::UpdateStates(int32_t target, uint32_t event) {
  // Every widget is visited; for each one that is not the target, NextButtonState gets is_target
  // false. The method returns true when any state changed.
  bool changed = false;
  auto set_state = [&changed](IBaseResource* w, int32_t state) {
    if (w->state() != state) {
      w->SetState(state);
      changed = true;
    }
  };
  for (size_t i = 0; i < widget_count(); ++i) {
    IBaseResource* w = widget(static_cast<int32_t>(i));
    const bool is_target = static_cast<int32_t>(i) == target;
    switch (w->id()) {
      case kInstallId:
        // Without the agreement or without room, the button is left in the disabled state that
        // SetSpaceOk or the toggle gave it.
        if (agreed_ && space_ok_)
          set_state(w, NextButtonState(is_target, event, w->state()));
        break;
      case kCustomId:
        if (agreed_)
          set_state(w, NextButtonState(is_target, event, w->state()));
        break;
      case kAgreementBoxId:
        if (is_target && event == kStateEventReleased) {
          // The new value is the inverse of the box's current check, so agreed_ and the box stay
          // in step on each release.
          agreed_ = !agreement_->checked();
          agreement_->SetChecked(agreed_);
          hint_->SetVisible(!agreed_);
          // Without room the install button stays disabled whichever way the box goes.
          if (space_ok_)
            install_->SetState(agreed_ ? kStateNormal : kStateDisabled);
          // The custom link follows the agreement alone; free space does not matter for it.
          custom_->SetState(agreed_ ? kStateNormal : kStateDisabled);
          changed = true;
        }
        break;
      case kCloseId:
      case kAgreementLinkId:
        set_state(w, NextButtonState(is_target, event, w->state()));
        break;
      default:
        break;
    }
  }
  return changed;
}

void CBeginView::OnWidgetClick(int32_t index, LPARAM) {
  const IBaseResource* w = widget(index);
  if (!w)
    return;
  ILoggerServer& reporter = LoggerServer();
  switch (w->id()) {
    case kCloseId:
      reporter.SendClick(kWindowCode, "0001", "");
      RunQuitConfirmation();
      break;
    case kInstallId:
      // A disabled button neither reports nor posts anything.
      if (w->state() == kStateDisabled)
        break;
      reporter.ClearProperties();
      reporter.SetStringProperty("confirm_entrance", kPageName);
      reporter.SendEvent("pConfirmInstall");
      reporter.SendClick(kWindowCode, "0002", "");
      ::PostMessageW(window_, WM_PAGE_COMMAND, kProgressPage, 0);
      break;
    case kCustomId:
      if (w->state() == kStateDisabled)
        break;
      reporter.SendClick(kWindowCode, "0005", "");
      ::PostMessageW(window_, WM_PAGE_COMMAND, kCustomPage, 0);
      break;
    case kAgreementLinkId:
      reporter.SendClick(kWindowCode, "0004", "");
      // A shell that cannot open the address changes nothing on the page.
      ShellOpen(Utf8ToWide(AgreementAddress(web_host_, reporter.GetMid())));
      break;
    case kAgreementBoxId:
      // Only the report happens here; the tick itself was toggled in UpdateStates on release.
      reporter.SendClick(kWindowCode, "0003", "");
      break;
    default:
      break;
  }
}

void CBeginView::RunQuitConfirmation() {
  quit_.Run(window_, reinstall_);
}

}  // namespace tavrin
