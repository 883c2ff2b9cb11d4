/*
 * Defines the retry dialog shown after a failed download or install: fixed contents, a view that
 * records the answer and signals a retry, and a window that builds that view.
 */
#include "pages/error_window.h"

#include <memory>

#include "telemetry/logger_server.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

const QuestionContents kErrorContents = {
    L"error_icon.png",
    L"网络异常",
    L"检测到网络异常，必要组件无法加载，请检查网络后重试。",
    L"立即重试",
    L"稍后重试",
    /*close_button=*/false,
    /*icon_id=*/3,
    /*text_id=*/4,
    /*corner_radius=*/4,
    /*title_border_color=*/0xFFFAFAFA,
};

}  // namespace

ErrorView::ErrorView(HWND window, IResourceMgr* resources)
    : CQuestionView(window, resources, Kind::kDialog, kErrorContents) {}

LRESULT ErrorView::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return HandleDialogMessage(message, wparam, lparam);
}

void ErrorView::OnWidgetClick(int32_t index, LPARAM) {
  const int32_t id = ClickedButtonId(index);
  if ((id != kButton1Id && id != kButton2Id) || !TakeAnswer())
    return;
  // Any mode other than 2 records under "0007", so mode 1 and any other value share that code.
  const char* window_code = mode_ == 2 ? "0008" : "0007";
  if (id == kButton1Id) {
    LoggerServer().SendClick(window_code, "0001", "");
    ::PostMessageW(window_, WM_RETRY_CONFIRMED, 0, 0);
  } else {
    LoggerServer().SendClick(window_code, "0002", "");
  }
  // Runs for both answers, after the retry message for "立即重试" has been posted.
  HideAndClose();
}

ErrorWindow::ErrorWindow(HWND parent, IResourceMgr* resources, const wchar_t* class_name)
    : CDialogWindow(parent, class_name) {
  SetView(std::make_unique<ErrorView>(window_, resources));
}

}  // namespace tavrin
