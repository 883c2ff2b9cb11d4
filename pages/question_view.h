// The body shared by the small question boxes: a title bar with the product name (and, for some,
// a close button), an icon with a heading, a message under the heading and two buttons. The four
// dialogs and the reinstall reminder page fill it with their own texts and identifiers.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/base_view.h"

namespace tavrin {

class CButtonResource;

struct QuestionContents {
  const wchar_t* icon;  // skin picture beside the heading
  const wchar_t* heading;
  const wchar_t* message;  // wraps under the heading
  const wchar_t* button1;  // identifier 1, the grey button
  const wchar_t* button2;  // identifier 2, the red button
  bool close_button;       // identifier 3 in the title bar
  int32_t icon_id;
  int32_t text_id;        // product name, heading and message
  int32_t corner_radius;  // of the background and the title bar (design pixels)
  uint32_t title_border_color;
};

class CQuestionView : public IBaseView {
 public:
  // Identifiers of the question boxes' widgets.
  static constexpr int32_t kButton1Id = 1;
  static constexpr int32_t kButton2Id = 2;
  static constexpr int32_t kCloseId = 3;
  static constexpr int32_t kLayoutId = 6;
  static constexpr int32_t kSpacerId = 7;

  // Builds the widgets into `window` and lays them out on its client rectangle. `kind`: kDialog
  // for the separate boxes (layered, not dragged), kPage for the reinstall reminder shown in the
  // main window.
  CQuestionView(HWND window, IResourceMgr* resources, Kind kind, const QuestionContents& contents);

 protected:
  // Buttons (identifiers 1..3) follow the generic state rule; nothing else changes state.
  bool UpdateStates(int32_t target, uint32_t event) override;
  // The identifier of the clicked widget, or -1 when the index names no button.
  int32_t ClickedButtonId(int32_t index) const;

  // The dialogs' message handling: layered painting, hover, press (a press elsewhere only
  // releases the capture), click, Escape; everything else, WM_CLOSE and WM_DESTROY included, goes
  // to the default window procedure.
  LRESULT HandleDialogMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // Hides the dialog and posts WM_CLOSE and WM_QUIT to its window, which ends its creator's
  // nested loop.
  void HideAndClose();
  // A box answers once: true for the first answer, false for any click queued behind it.
  bool TakeAnswer() {
    if (answered_)
      return false;
    answered_ = true;
    return true;
  }

 private:
  bool answered_ = false;
};

}  // namespace tavrin
