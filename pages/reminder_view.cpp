#include "pages/reminder_view.h"

#include "core/support/text_convert.h"
#include "pages/page_styles.h"
#include "telemetry/logger_server.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

const QuestionContents kReminderContents = {
    L"inquire_icon.png",
    L"您已安装最新版本",
    L"点击“打开”运行软件，或点击“安装”重新安装软件。",
    L"打开",
    L"安装",
    /*close_button=*/true,
    /*icon_id=*/4,
    /*text_id=*/5,
    /*corner_radius=*/0,  // it fills the main window
    /*title_border_color=*/0x00FFFFFF,
};

constexpr WPARAM kStartPage = 1;

}  // namespace

CReminderView::CReminderView(HWND main_window, IResourceMgr* resources, bool reinstall)
    : CQuestionView(main_window, resources, Kind::kPage, kReminderContents) {
  ReportPageBuilt(reinstall, "覆盖安装");
}

LRESULT CReminderView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    // The default procedure would destroy the main window and leave the message loop running
    // with no window: end the installer as the close button does.
    ReportChoice("关闭");
    EndInstaller();
    return 0;
  }
  return HandleStandardMessage(message, wparam, lparam);
}

bool CReminderView::IsPassiveType(int32_t type) const {
  return type == kWidgetCheckbox || IBaseView::IsPassiveType(type);
}

void CReminderView::ReportChoice(const char* event_name) {
  ILoggerServer& reporter = LoggerServer();
  reporter.ClearProperties();
  reporter.SetStringProperty("event_name", event_name);
  reporter.SendEvent("vReInstallOpera");
}

void CReminderView::EndInstaller() {
  ::ShowWindow(window_, SW_HIDE);
  ::PostQuitMessage(0);
}

void CReminderView::OnWidgetClick(int32_t index, LPARAM) {
  switch (ClickedButtonId(index)) {
    case kButton1Id:
      ReportChoice("打开软件");
      LoggerServer().RunAsUser("open", WideToUtf8(app_path_), 0, 0, 0);
      EndInstaller();
      break;
    case kButton2Id:
      ReportChoice("直接安装");
      ::PostMessageW(window_, WM_PAGE_COMMAND, kStartPage, 0);
      InvalidateAll();
      break;
    case kCloseId:
      ReportChoice("关闭");
      EndInstaller();
      break;
    default:
      break;
  }
}

}  // namespace tavrin
