/*
 * Builds the last install-failure dialog on the shared question view. The fixed contents table
 * supplies the icon, title, text and both button captions. The view turns a click into a record
 * and, for 确认, a shell open of the package. The window wrapper attaches the view to its own dialog
 * window.
 */
#include "pages/install_reminder_window.h"

#include <memory>

#include "pages/shell_open.h"
#include "telemetry/logger_server.h"

namespace tavrin {
namespace {

const QuestionContents kInstallReminderContents = {
    L"error_icon.png",
    L"配置环境异常",
    L"检测到配置环境存在一些问题，不过不用担心，已为您准备好安装包可供安装，是否确认手动安装？",
    L"确认",
    L"取消",
    /*close_button=*/false,
    /*icon_id=*/3,
    /*text_id=*/4,
    /*corner_radius=*/4,
    /*title_border_color=*/0x00FFFFFF,
};

}  // namespace

InstallReminderView::InstallReminderView(HWND window, IResourceMgr* resources)
    : CQuestionView(window, resources, Kind::kDialog, kInstallReminderContents) {}

LRESULT InstallReminderView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return HandleDialogMessage(message, wparam, lparam);
}

void InstallReminderView::OnWidgetClick(int32_t index, LPARAM) {
  const int32_t id = ClickedButtonId(index);
  // Only the two buttons count, and only when TakeAnswer returns true; otherwise nothing is
  // recorded, opened or posted.
  if ((id != kButton1Id && id != kButton2Id) || !TakeAnswer())
    return;
  if (id == kButton1Id) {
    LoggerServer().SendClick("0011", "0001", "");
    ShellOpen(package_path_);
  } else {
    LoggerServer().SendClick("0011", "0002", "");
  }
  ::PostMessageW(window_, WM_QUIT, 0, 0);
}

InstallReminderWindow::InstallReminderWindow(HWND parent,
                                             IResourceMgr* resources,
                                             const wchar_t* class_name)
    : CDialogWindow(parent, class_name) {
  SetView(std::make_unique<InstallReminderView>(window_, resources));
}

}  // namespace tavrin
