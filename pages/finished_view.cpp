/*
 * Builds the install-finished page and ends the installer from it. The constructor adds widgets in
 * index order, then attaches the rows to the root in display order. Both buttons record telemetry,
 * hide the window and post the quit message; "立即体验" also starts launch_target_ through the
 * reporter. The ending_ flag, set by the first accepted click, makes later clicks and state
 * updates do nothing.
 */
#include "pages/finished_view.h"

#include "core/support/text_convert.h"
#include "pages/page_styles.h"
#include "telemetry/logger_server.h"
#include "ui/button_resource.h"
#include "ui/image_resource.h"
#include "ui/resource_manager.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

// Window code shared by the close and try click records.
constexpr char kWindowCode[] = "0004";
constexpr double kTryButtonAspect = 3.5;

// Only the normal state gets the colour, size and centring; the other three states keep the page
// style.
WidgetStyles CentredText(uint32_t color, int32_t size) {
  WidgetStyles styles = FourStyles(PageStyle());
  styles[kStateNormal].text_color = color;
  styles[kStateNormal].font_size = size;
  styles[kStateNormal].horizontal_alignment = kAlignCenter;
  return styles;
}

}  // namespace

CFinishedView::CFinishedView(HWND main_window, IResourceMgr* resources)
    : IBaseView(main_window, resources, Kind::kPage) {
  // Range given by ids, from the close button to the try button.
  SetInteractiveRange(kCloseId, kTryId);
  // Enter starts the product, as its button does; Escape is the close button.
  SetKeyButtons(kTryId, kCloseId);
  auto picture = [resources](const wchar_t* name) {
    return resources ? resources->GetImage(name) : nullptr;
  };
  auto spacer = [this] { return AddWidget(std::make_unique<CSpacerResource>(kSpacerId)); };

  // 1, 2: root column and background.
  auto* root = AddWidget(MakeLayout(kLayoutId, kLayoutColumn, 20, 24, 20, 24));
  const WidgetStyles background_styles = PageBackgroundStyles();
  root->SetBackground(AddWidget(std::make_unique<CImageResource>(
      kWidgetBackground, 0, picture(L"main_bg.png"), &background_styles)));

  // 3..5: title row with the close button.
  auto* title_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  title_row->AddChild(spacer(), 27);
  auto* close = AddWidget(MakeCloseButton(kCloseId, resources));
  title_row->AddChild(close, 1);

  // 6..12: gap, logo column (logo, headline, sub-line), gaps. The sub-line is listed after the
  // root's gap of weight 2 but sits in the logo column under the headline.
  auto* gap_after_title = spacer();
  auto* logo_column = AddWidget(MakeLayout(kLayoutId, kLayoutColumn));
  logo_column->AddChild(
      AddWidget(std::make_unique<CImageResource>(kWidgetImage, kLogoId, picture(L"logo.png"))), 15);
  const WidgetStyles headline_styles = CentredText(0xFF1A1A1A, 24);
  logo_column->AddChild(
      AddWidget(std::make_unique<CTextResource>(kTextId, L"恭喜，安装成功", &headline_styles)), 4);
  auto* gap_small = spacer();
  const WidgetStyles subline_styles = CentredText(0xFF666666, 16);
  // The sub-line starts empty and is centred under the headline.
  logo_column->AddChild(AddWidget(std::make_unique<CTextResource>(kTextId, L"", &subline_styles)),
                        4);
  auto* gap_large = spacer();

  // 13..16: button row with the try button.
  auto* button_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  button_row->AddChild(spacer(), 25);
  const WidgetStyles red = RedButtonStyles();
  auto* try_button = AddWidget(std::make_unique<CButtonResource>(kTryId, L"立即体验", &red));
  try_button->SetAspectRatio(kTryButtonAspect);
  button_row->AddChild(try_button, 21);
  button_row->AddChild(spacer(), 25);

  // Attached in display order once every widget exists: title row 4, gap 3, logo column 42, gaps 2
  // and 6, buttons 24.
  root->AddChild(title_row, 4);
  root->AddChild(gap_after_title, 3);
  root->AddChild(logo_column, 42);
  root->AddChild(gap_small, 2);
  root->AddChild(gap_large, 6);
  root->AddChild(button_row, 24);

  LayOutInClientArea(root, main_window);
}

LRESULT CFinishedView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Posts the quit message, then lets the default procedure handle WM_CLOSE, which destroys the
  // window.
  if (message == WM_CLOSE) {
    ::PostQuitMessage(0);
    return ::DefWindowProcW(window_, message, wparam, lparam);
  }
  return HandleStandardMessage(message, wparam, lparam);
}

void CFinishedView::OnWidgetClick(int32_t index, LPARAM) {
  const IBaseResource* w = widget(index);
  // Ignores non-buttons and any click after the first accepted one, so telemetry and the launch
  // happen at most once.
  if (!w || w->type() != kWidgetButton || ending_)
    return;
  ending_ = true;
  ILoggerServer& reporter = LoggerServer();
  if (w->id() == kCloseId) {
    reporter.ClearProperties();
    reporter.SendEvent("pCloseStartPage");
    reporter.SendClick(kWindowCode, "0001", "");
  } else if (w->id() == kTryId) {
    reporter.ClearProperties();
    reporter.SendEvent("pImmediateUse");
    reporter.SendClick(kWindowCode, "0002", "");
    // Does nothing when the run-as-user library is missing or the target is empty.
    reporter.RunAsUser("open", WideToUtf8(launch_target_), 0, 0, 0);
  }
  ::ShowWindow(window_, SW_HIDE);
  ::PostQuitMessage(0);
}

// Returns false once ending, so nothing changes state or is redrawn while the quit message is
// pending.
bool CFinishedView::UpdateStates(int32_t target, uint32_t event) {
  if (ending_)
    return false;
  return UpdateButtonStates(target, event);
}

}  // namespace tavrin
