// The single-line edit box (type 6, identifier 5): a native edit control, child of the page
// window, that sits on top of the page's own drawing. The widget's styles only give the font.
// Tab, Enter and Escape typed into it go to the page window (the view's keyboard handling).
#pragma once

#include <string>

#include "ui/image_resource.h"

namespace tavrin {

class CEditResource : public CImageResource {
 public:
  // Creates the control (text "C:/", 100 by 25 at 0,0, control id 5) and subclasses it. Raises
  // Failure "create widget error" when the control cannot be created. Without `styles`: text
  // 0xFF1A1A1A, transparent fill and border colour.
  CEditResource(HWND parent, const WidgetStyles* styles = nullptr);
  ~CEditResource() override;

  // Shows the control and invalidates it (erasing); nothing of the widget's own is painted.
  bool Draw(HDC dc) override;
  // As a picture widget, then moves the control onto the rectangle.
  bool SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

  HWND control() const { return control_; }
  // The control's current text.
  std::wstring GetText() const;
  void SetText(const std::wstring& text);

  // The control's window procedure after subclassing.
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  std::wstring text_ = L"C:/";
  HWND control_ = nullptr;
  HFONT font_ = nullptr;  // owned; deleted after the control
};

}  // namespace tavrin
