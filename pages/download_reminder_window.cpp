/*
 * Defines the download reminder dialog: fixed question contents, a view whose "确认" opens a
 * download address in the browser, and a window that builds that view once its platform window
 * exists. Either button ends the creator's loop with WM_QUIT, but only when TakeAnswer accepts the
 * answer.
 */
#include "pages/download_reminder_window.h"

#include <deployment/values.h>

#include <memory>

#include "core/support/system_info.h"
#include "net/download_sources.h"
#include "pages/progress_rules.h"
#include "telemetry/logger_server.h"

namespace tavrin {
namespace {

const QuestionContents kDownloadReminderContents = {
    L"error_icon.png",
    L"网络异常",
    L"您的网络环境存在网络异常，需要手动下载软件必要组件，请点击“确认”开始下载。",
    L"确认",
    L"取消",
    /*close_button=*/false,
    /*icon_id=*/3,
    /*text_id=*/4,
    /*corner_radius=*/4,
    /*title_border_color=*/0x00FFFFFF,
};

}  // namespace

DownloadReminderView::DownloadReminderView(HWND window, IResourceMgr* resources)
    : CQuestionView(window, resources, Kind::kDialog, kDownloadReminderContents),
      default_address_(FallbackPackageAddress(deployment::kCdnHost, IsWindows64())) {}

LRESULT DownloadReminderView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return HandleDialogMessage(message, wparam, lparam);
}

std::string DownloadReminderView::AddressToOpen() const {
  return IsWebAddress(download_address_) ? download_address_ : default_address_;
}

void DownloadReminderView::OnWidgetClick(int32_t index, LPARAM) {
  const int32_t id = ClickedButtonId(index);
  // Clicks on other widgets are ignored, and so is any click that TakeAnswer refuses.
  if ((id != kButton1Id && id != kButton2Id) || !TakeAnswer())
    return;
  if (id == kButton1Id) {
    LoggerServer().SendClick("0010", "0001", "");
    LoggerServer().OpenUrl(AddressToOpen());
  } else {
    LoggerServer().SendClick("0010", "0002", "");
  }
  ::PostMessageW(window_, WM_QUIT, 0, 0);
}

DownloadReminderWindow::DownloadReminderWindow(HWND parent,
                                               IResourceMgr* resources,
                                               const wchar_t* class_name)
    : CDialogWindow(parent, class_name) {
  SetView(std::make_unique<DownloadReminderView>(window_, resources));
}

}  // namespace tavrin
