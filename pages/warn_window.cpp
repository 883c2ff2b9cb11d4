/*
 * The cancel-install question. WarnView fills the shared question body with its texts and handles
 * messages as a dialog; the first click becomes a click record and, for "确认", a WM_QUIT_CONFIRMED
 * message. WarnWindow hosts the view in a dialog window, and MakeWarnWindow builds one and sets
 * its mode.
 */
#include "pages/warn_window.h"

#include "telemetry/logger_server.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

const QuestionContents kWarnContents = {
    L"inquire_icon.png",
    L"确定要取消安装吗？",
    L"安装尚未开始，关闭窗口会取消安装，点击“取消”后继续安装。",
    L"确认",
    L"取消",
    /*close_button=*/true,
    /*icon_id=*/5,
    /*text_id=*/4,
    /*corner_radius=*/4,
    /*title_border_color=*/0x00FFFFFF,
};

}  // namespace

WarnView::WarnView(HWND window, IResourceMgr* resources)
    : CQuestionView(window, resources, Kind::kDialog, kWarnContents) {}

LRESULT WarnView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return HandleDialogMessage(message, wparam, lparam);
}

void WarnView::OnWidgetClick(int32_t index, LPARAM) {
  const int32_t id = ClickedButtonId(index);
  // Ignores non-buttons (-1) and every click after the first answer, so a queued second click
  // neither records nor posts again.
  if (id < kButton1Id || id > kCloseId || !TakeAnswer())
    return;
  // Mode 2 gives "0006"; any other value, 1 included, gives "0005".
  const char* window_code = mode_ == 2 ? "0006" : "0005";
  if (id == kButton1Id) {
    LoggerServer().SendClick(window_code, "0001", "");
    ::PostMessageW(window_, WM_QUIT_CONFIRMED, 0, 0);
  } else if (id == kButton2Id) {
    LoggerServer().SendClick(window_code, "0002", "");
  }
  // The close button reaches this line without a record.
  HideAndClose();
}

WarnWindow::WarnWindow(HWND parent, IResourceMgr* resources, const wchar_t* class_name)
    : CDialogWindow(parent, class_name) {
  SetView(std::make_unique<WarnView>(window_, resources));
}

std::unique_ptr<IBaseWindow> MakeWarnWindow(HWND owner,
                                            IResourceMgr* resources,
                                            const wchar_t* class_name,
                                            int32_t mode) {
  auto dialog = std::make_unique<WarnWindow>(owner, resources, class_name);
  dialog->view()->set_mode(mode);
  return dialog;
}

}  // namespace tavrin
