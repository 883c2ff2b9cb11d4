#include "ui/edit_resource.h"

#include "core/support/failure.h"
#include "core/support/system_info.h"
#include "ui/display_scale.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

constexpr int32_t kEditWidgetId = 5;
constexpr int kInitialWidth = 100;  // pixels, until the first layout
constexpr int kInitialHeight = 25;

// The edit class's own procedure, remembered by the first subclassing; every edit widget shares
// it (they are all of the one system class). UI thread only.
WNDPROC g_class_edit_proc = nullptr;

}  // namespace

CEditResource::CEditResource(HWND parent, const WidgetStyles* styles)
    : CImageResource(kWidgetEdit,
                     kEditWidgetId,
                     styles ? *styles : DefaultEditStyles(OsVersionClass())) {
  HINSTANCE instance =
      parent ? reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE))
             : ::GetModuleHandleW(nullptr);
  control_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", text_.c_str(),
                               WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_AUTOHSCROLL, 0,
                               0, kInitialWidth, kInitialHeight, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditWidgetId)),
                               instance, nullptr);
  if (!control_)
    throw Failure("create widget error");

  const WNDPROC previous = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(control_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProc)));
  if (!g_class_edit_proc)
    g_class_edit_proc = previous;
  ::SetPropW(control_, kEditWidgetProperty, this);

  const WidgetStyle& normal = styles_[kStateNormal];
  const int height = -static_cast<int>(normal.font_size * LayoutScale());
  font_ = ::CreateFontW(height, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                        normal.font_family.c_str());
  if (font_)
    ::SendMessageW(control_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

CEditResource::~CEditResource() {
  if (control_ && ::IsWindow(control_)) {
    // The class procedure takes the control down, so that the edit class frees its own data.
    if (g_class_edit_proc)
      ::SetWindowLongPtrW(control_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_class_edit_proc));
    ::RemovePropW(control_, kEditWidgetProperty);
    ::DestroyWindow(control_);
  }
  if (font_)
    ::DeleteObject(font_);
}

LRESULT CALLBACK CEditResource::EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!::GetPropW(window, kEditWidgetProperty) || !g_class_edit_proc)
    return ::DefWindowProcW(window, message, wparam, lparam);
  // The page draws its own frame around the box: the control's sunken edge stays unpainted.
  if (message == WM_NCPAINT && (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE))
    return 0;
  // Tab, Enter and Escape belong to the page (moving the focus on, its Enter and Escape buttons),
  // not to the text; their characters would only make the box beep.
  const bool page_key = wparam == VK_TAB || wparam == VK_RETURN || wparam == VK_ESCAPE;
  if (message == WM_KEYDOWN && page_key)
    return ::SendMessageW(::GetParent(window), message, wparam, lparam);
  if (message == WM_CHAR && (wparam == L'\t' || wparam == L'\r' || wparam == 0x1B))
    return 0;
  return ::CallWindowProcW(g_class_edit_proc, window, message, wparam, lparam);
}

bool CEditResource::Draw(HDC) {
  ::ShowWindow(control_, SW_SHOW);
  ::InvalidateRect(control_, nullptr, TRUE);
  return true;
}

bool CEditResource::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  CImageResource::SetRect(left, top, right, bottom);
  ::MoveWindow(control_, rect_.left, rect_.top, rect_.width(), rect_.height(), TRUE);
  return true;
}

std::wstring CEditResource::GetText() const {
  const int length = ::GetWindowTextLengthW(control_);
  if (length <= 0)
    return std::wstring();
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(control_, &text[0], length + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

void CEditResource::SetText(const std::wstring& text) {
  text_ = text;
  ::SetWindowTextW(control_, text.c_str());
}

}  // namespace tavrin
