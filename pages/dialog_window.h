// The window of a question dialog: a 400 by 200 borderless tool window owned by the main
// window, holding one view that it owns. The creator sets the view's fields, places the dialog,
// runs the nested loop (ui/modal_dialog.h) and deletes the window when the loop has ended.
// UI thread only.
#pragma once

#include <windows.h>

#include <memory>

#include "ui/base_view.h"
#include "ui/base_window.h"

namespace tavrin {

class IResourceMgr;

class CDialogWindow : public IBaseWindow {
 public:
  static constexpr uint32_t kDesignWidth = 400;
  static constexpr uint32_t kDesignHeight = 200;

  // Creates the platform window (hidden) with `class_name`, owned by `parent`. Raises Failure
  // "create window error" when it cannot be created.
  CDialogWindow(HWND parent, const wchar_t* class_name);
  // Destroys the platform window first, then the view.
  ~CDialogWindow() override;

  // WM_ERASEBKGND gives 0; everything else goes to the view, or to the default procedure while
  // there is none.
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  IBaseView* base_view() const { return view_.get(); }

 protected:
  // Installs the view (built by the derived window once the platform window exists).
  void SetView(std::unique_ptr<IBaseView> view) { view_ = std::move(view); }

 private:
  std::unique_ptr<IBaseView> view_;
};

}  // namespace tavrin
