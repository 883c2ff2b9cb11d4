/*
 * Support for the page tests: a host window that passes messages to one borrowed view and records
 * page commands, message pumps, mouse and key input posted at widget centres, text renderings of a
 * view's widget list and styles, a thread that finds and clicks the dialogs a page opens, and PNG
 * pictures of windows and off-screen views. The input helpers post their messages and then pump,
 * so the page's handlers have run on the calling thread before the helper returns. The answering
 * thread only reads windows and posts clicks, while each dialog handles the click in its own loop
 * on the test thread. Both picture savers end in SaveBitmap, which uses the GDI+ PNG encoder, so
 * GDI+ must be started, as for any GDI+ call.
 */
#include "tests/pages/page_test_host.h"

#include <cstdio>

#include "core/support/file_system.h"
#include "pages/dialog_window.h"
#include "telemetry/event_catalogue.h"
#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/display_scale.h"
#include "ui/gdiplus_session.h"
#include "ui/image_resource.h"
#include "ui/text_resource.h"
#include "ui/window_messages.h"

namespace tavrin::testing {
namespace {

// Window class name given to Create for every host window.
constexpr wchar_t kHostClass[] = L"TavrinPagesTestHost";
// Fixed folder that receives every saved picture; it is created again before each save.
constexpr wchar_t kArtifactFolder[] = L"C:\\build\\artifacts\\pages";
// How long the answering thread looks for each step's dialog before it gives up that step and all
// later ones.
constexpr uint32_t kAnswerWaitMs = 20000;
// Time spent pumping after a forced repaint, so that pending paints reach the screen before it is
// copied.
constexpr uint32_t kPaintSettleMs = 300;

// Two GDI+ queries: the first gets the size of the encoder table, the second fills a buffer of
// that size. The entry whose MIME type is "image/png" wins. The result is false when either query
// fails or no PNG encoder is listed.
bool FindPngEncoder(CLSID* clsid) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0)
    return false;
  // The buffer is sized in bytes, not entries, because the strings the ImageCodecInfo entries
  // point to are stored in the same block.
  std::vector<BYTE> buffer(size);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok)
    return false;
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(encoders[i].MimeType) == L"image/png") {
      *clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

// Without alpha, GDI+ builds the picture straight from the bitmap handle. With alpha, the rows are
// copied by hand from the DIB section's pixel memory, so that path needs a DIB section whose bits
// GetObjectW can return.
bool SaveBitmap(HBITMAP bitmap, const std::wstring& name, bool with_alpha) {
  // The result is ignored; a missing folder only shows up later as a failed Save.
  MakeDirectories(kArtifactFolder);
  CLSID png{};
  if (!FindPngEncoder(&png))
    return false;
  const std::wstring path = std::wstring(kArtifactFolder) + L"\\" + name + L".png";
  if (!with_alpha) {
    Gdiplus::Bitmap picture(bitmap, nullptr);
    return picture.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  BITMAP info{};
  ::GetObjectW(bitmap, sizeof(info), &info);
  // A 32-bit bottom-up DIB section with premultiplied alpha, as the layered window gets it.
  Gdiplus::Bitmap picture(info.bmWidth, info.bmHeight, PixelFormat32bppPARGB);
  Gdiplus::BitmapData data{};
  Gdiplus::Rect whole(0, 0, info.bmWidth, info.bmHeight);
  if (picture.LockBits(&whole, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &data) !=
      Gdiplus::Ok)
    return false;
  const auto* source = static_cast<const BYTE*>(info.bmBits);
  for (int y = 0; y < info.bmHeight; ++y) {
    // A bottom-up DIB stores its last row first, so destination row y takes source row height−1−y.
    // For example, with a height of 400, row 0 copies source row 399.
    const BYTE* row = source + static_cast<size_t>(info.bmHeight - 1 - y) * info.bmWidthBytes;
    // Only width × 4 pixel bytes are copied per row, because the GDI+ stride and bmWidthBytes are
    // each used only to find a row's start.
    memcpy(static_cast<BYTE*>(data.Scan0) + static_cast<size_t>(y) * data.Stride, row,
           static_cast<size_t>(info.bmWidth) * 4);
  }
  picture.UnlockBits(&data);
  return picture.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

// A step's search: the class wanted, the windows already answered and the match. Seen windows are
// skipped, so two steps with the same class wait for two different dialogs.
struct FindRequest {
  std::wstring class_name;
  std::vector<HWND> seen;
  HWND found = nullptr;
};

// Called by EnumWindows for each top-level window. It skips windows of other processes, hidden
// windows, other classes and windows already answered. Returning FALSE stops the enumeration at
// the first match; class names are cut to 127 characters by the buffer.
BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
  auto* request = reinterpret_cast<FindRequest*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(window))
    return TRUE;
  wchar_t name[128] = {};
  ::GetClassNameW(window, name, 128);
  if (request->class_name != name)
    return TRUE;
  for (HWND old : request->seen) {
    if (old == window)
      return TRUE;
  }
  request->found = window;
  return FALSE;
}

}  // namespace

TestHost::TestHost(RecordingLogger* log,
                   uint32_t design_width,
                   uint32_t design_height,
                   double display_ratio)
    : IBaseWindow(design_width, design_height), log_(log) {
  // The ratio is set before Create, so creating the window already sees it. A failed Create is
  // reported with the system's error text, and the test goes on.
  SetDisplayRatioForTesting(display_ratio);
  EXPECT_TRUE(Create(kHostClass, nullptr)) << LastErrorText();
}

TestHost::~TestHost() {
  // Any message handled from here on goes to DefWindowProcW, not to the borrowed view, which the
  // test may already have destroyed.
  view_ = nullptr;
}

// Checks run in a fixed order: page commands, then kept messages, then background erasing, then
// the view, then the default procedure. So a kept WM_PAGE_COMMAND is still recorded as a command.
LRESULT TestHost::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAGE_COMMAND) {
    // The number of page events logged before the command lets a test check what was reported
    // before the page switch; it is 0 without a logger.
    commands_.push_back({wparam, log_ ? PageEvents(*log_).size() : 0});
    if (leave_on_command_)
      view_ = nullptr;
    return 0;
  }
  if (kept_.count(message)) {
    kept_messages_.push_back(message);
    return 0;
  }
  // Reported as handled, so the system never fills the background before the view paints.
  if (message == WM_ERASEBKGND)
    return 0;
  if (view_)
    return view_->HandleMessage(message, wparam, lparam);
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

std::vector<WPARAM> TestHost::pages() const {
  std::vector<WPARAM> out;
  for (const Command& c : commands_)
    out.push_back(c.page);
  return out;
}

TestSkin::TestSkin() {
  // The folder path gets a trailing backslash, and the running program's module handle is where
  // the store finds its packed resource.
  store_ = std::make_unique<CResourceManager>(folder_.path() + L"\\", ::GetModuleHandleW(nullptr));
}

std::vector<RecordedEvent> PageEvents(const RecordingLogger& log) {
  std::vector<RecordedEvent> out;
  for (const RecordedEvent& e : log.events()) {
    // rfind with position 0 is a prefix test: "vResourceLoad" is dropped, while
    // "vSoftInstallStart" is kept.
    if (e.name.rfind("vResource", 0) != 0)
      out.push_back(e);
  }
  return out;
}

// Rebuilds each logged event and click as the record the reporter would send, and checks it with
// CheckRecord. Event properties are added in a fixed order: integers, then flags, then texts.
// Clicks become fields 10, 11 and 12 for window, button and extra.
void ExpectCatalogued(const RecordingLogger& log) {
  for (const RecordedEvent& e : log.events()) {
    RecordedRecord record;
    record.type = 6;
    record.event = e.name;
    for (const auto& [key, value] : e.ints) {
      RecordedProperty p;
      p.key = key;
      p.kind = PropertyKind::kInt;
      p.int_value = value;
      record.properties.push_back(p);
    }
    for (const auto& [key, value] : e.bools) {
      RecordedProperty p;
      p.key = key;
      p.kind = PropertyKind::kBool;
      p.bool_value = value;
      record.properties.push_back(p);
    }
    for (const auto& [key, value] : e.strings) {
      RecordedProperty p;
      p.key = key;
      p.kind = PropertyKind::kString;
      p.text = value;
      record.properties.push_back(p);
    }
    const CatalogueVerdict verdict = CheckRecord(record);
    EXPECT_TRUE(verdict.ok) << e.name << ": " << verdict.detail;
  }
  for (const RecordedClick& c : log.clicks()) {
    RecordedRecord record;
    record.type = 2;
    // The reporter writes no field for an empty text.
    const std::pair<int32_t, const std::string*> fields[] = {
        {10, &c.window}, {11, &c.button}, {12, &c.extra}};
    for (const auto& [id, text] : fields) {
      if (text->empty())
        continue;
      RecordedField field;
      field.id = id;
      field.data = *text;
      record.fields.push_back(field);
    }
    const CatalogueVerdict verdict = CheckRecord(record);
    EXPECT_TRUE(verdict.ok) << "click " << c.window << "/" << c.button << ": " << verdict.detail;
  }
}

// Does not block: only messages already queued are handled. WM_QUIT is remembered and not
// dispatched, and the loop goes on, so messages queued after it are still handled.
bool Pump() {
  bool quit = false;
  MSG msg{};
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      continue;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return quit;
}

// done is checked after every pump, even with a zero timeout. Between rounds the thread waits up
// to 10 ms for new input. *quit is only ever set to true, so the caller must clear it first.
bool PumpUntil(const std::function<bool()>& done, uint32_t timeout_ms, bool* quit) {
  const DWORD start = ::GetTickCount();
  while (true) {
    const bool got_quit = Pump();
    if (quit && got_quit)
      *quit = true;
    if (done())
      return true;
    // Unsigned subtraction stays right across the 32-bit tick counter wrapping.
    if (::GetTickCount() - start > timeout_ms)
      return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

LPARAM CentreOf(const IBaseResource& widget) {
  const WidgetRect& r = widget.rect();
  // Integer midpoints packed with x in the low word and y in the high word. For example, the
  // rectangle 0,0,600,300 gives (300,150).
  return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Both messages are posted before the pump, so they arrive in order within one Pump call.
bool ClickWidget(HWND window, const IBaseResource& widget) {
  const LPARAM at = CentreOf(widget);
  ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(window, WM_LBUTTONUP, 0, at);
  return Pump();
}

bool ReleaseOver(HWND window, const IBaseResource& widget) {
  ::PostMessageW(window, WM_LBUTTONUP, 0, CentreOf(widget));
  return Pump();
}

bool PressKey(HWND window, WPARAM key, bool repeat) {
  // Bits 0–15 hold a repeat count of 1. Bit 30 (previous key state) is set only for auto-repeat.
  // The key-up message always sets bit 30 and also bit 31, the transition state.
  const LPARAM down = 1 | (repeat ? LPARAM{1} << 30 : 0);
  ::PostMessageW(window, WM_KEYDOWN, key, down);
  ::PostMessageW(window, WM_KEYUP, key, 1 | LPARAM{1} << 30 | LPARAM{1} << 31);
  return Pump();
}

// Text comes from the first kind that matches: button, checkbox, then text block. Any other kind
// gives empty text, as in "9/6//v". The state is added by type code, and the checked flag by the
// widget's actual class.
std::vector<std::string> WidgetRows(const IBaseView& view) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < view.widget_count(); ++i) {
    const IBaseResource* w = view.widget(static_cast<int32_t>(i));
    std::wstring text;
    if (auto* button = dynamic_cast<const CButtonResource*>(w))
      text = button->caption();
    else if (auto* box = dynamic_cast<const CCheckboxResource*>(w))
      text = box->caption();
    else if (auto* block = dynamic_cast<const CTextResource*>(w))
      text = block->text();
    std::string row = std::to_string(w->type()) + "/" + std::to_string(w->id()) + "/" +
                      WideToUtf8(text) + "/" + (w->visible() ? "v" : "h");
    if (w->type() == kWidgetButton)
      row += "/" + std::to_string(w->state());
    if (auto* box = dynamic_cast<const CCheckboxResource*>(w))
      row += box->checked() ? "/checked" : "/unchecked";
    rows.push_back(row);
  }
  return rows;
}

namespace {

// Eight upper-case hex digits; for example, 0xFFC0C0C0 prints as "FFC0C0C0".
std::string Hex(uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(colour));
  return text;
}

std::string AlignmentName(int32_t alignment) {
  switch (alignment) {
    case kAlignNear:
      return "near";
    case kAlignCenter:
      return "centre";
    case kAlignFar:
      return "far";
    default:
      // Values outside the three names print as numbers, so they still show in a failed
      // comparison.
      return std::to_string(alignment);
  }
}

std::string StyleText(const WidgetStyle& style) {
  std::string text = "text=" + Hex(style.text_color) + " fill=" + Hex(style.fill_color) +
                     " border=" + Hex(style.border_color) +
                     " size=" + std::to_string(style.font_size);
  if (style.underline)
    text += " underline";
  if (style.bold)
    text += " bold";
  text += " h=" + AlignmentName(style.horizontal_alignment) +
          " v=" + AlignmentName(style.vertical_alignment);
  return text;
}

}  // namespace

// Starts from a default WidgetStyle, so bold and any field not given keep their defaults.
std::string StyleOf(uint32_t text,
                    uint32_t fill,
                    uint32_t border,
                    int32_t size,
                    bool underline,
                    int32_t horizontal,
                    int32_t vertical) {
  WidgetStyle style;
  style.text_color = text;
  style.fill_color = fill;
  style.border_color = border;
  style.font_size = size;
  style.underline = underline;
  style.horizontal_alignment = horizontal;
  style.vertical_alignment = vertical;
  return StyleText(style);
}

std::string DefaultStyle() {
  return StyleText(WidgetStyle());
}

std::string AllStates(size_t index, int32_t id, const std::string& style) {
  return std::to_string(index) + "/" + std::to_string(id) + ": all " + style;
}

std::string PerState(size_t index,
                     int32_t id,
                     const std::string& normal,
                     const std::string& hover,
                     const std::string& pressed,
                     const std::string& disabled) {
  return std::to_string(index) + "/" + std::to_string(id) + ": n " + normal + " | h " + hover +
         " | p " + pressed + " | d " + disabled;
}

// Only widgets that are CImageResource (or derive from it) are listed. The index is the position
// in the full widget list, so the rows skip the others, as in 1, 3, 6, 10, 12. The four styles are
// read in the order normal, hover, pressed, disabled. They collapse to "all" only when all four
// print the same.
std::vector<std::string> StyleRows(const IBaseView& view) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < view.widget_count(); ++i) {
    const auto* styled = dynamic_cast<const CImageResource*>(view.widget(static_cast<int32_t>(i)));
    if (!styled)
      continue;
    const WidgetStyles& styles = styled->styles();
    const std::string first = StyleText(styles[0]);
    if (StyleText(styles[1]) == first && StyleText(styles[2]) == first &&
        StyleText(styles[3]) == first) {
      rows.push_back(AllStates(i, styled->id(), first));
    } else {
      rows.push_back(PerState(i, styled->id(), first, StyleText(styles[1]), StyleText(styles[2]),
                              StyleText(styles[3])));
    }
  }
  return rows;
}

// Both id and type must match, because one id can appear under several types; for example, id 6
// and id 7 each repeat in the progress page's list.
int32_t IndexOf(const IBaseView& view, int32_t id, int32_t type) {
  for (size_t i = 0; i < view.widget_count(); ++i) {
    const IBaseResource* w = view.widget(static_cast<int32_t>(i));
    if (w->id() == id && w->type() == type)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// thread_ is declared after every other member, so steps_, the counters and the lock exist before
// Run starts.
DialogAnswerer::DialogAnswerer(std::vector<Step> steps)
    : steps_(std::move(steps)), thread_([this] { Run(); }) {}

DialogAnswerer::~DialogAnswerer() {
  // A step still searching stops at its next check. join then waits, so the thread never outlives
  // the members it uses.
  stop_ = true;
  thread_.join();
}

std::vector<HWND> DialogAnswerer::windows() const {
  std::lock_guard<std::mutex> hold(lock_);
  return windows_;
}

// Steps are handled in order, and each one waits for a new window. The first step whose dialog or
// button is not found ends the run, and later steps stay unanswered, so answered() stays below the
// step count.
void DialogAnswerer::Run() {
  std::vector<HWND> seen;
  for (const Step& step : steps_) {
    FindRequest request{step.class_name, seen, nullptr};
    const DWORD start = ::GetTickCount();
    // Enumerates every 20 ms until a match, a stop request or the wait limit.
    while (!stop_ && !request.found && ::GetTickCount() - start < kAnswerWaitMs) {
      ::EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&request));
      if (!request.found)
        ::Sleep(20);
    }
    if (!request.found)
      return;
    // The dialog waits in its nested loop: its widgets no longer move.
    auto* dialog = dynamic_cast<CDialogWindow*>(
        static_cast<IBaseWindow*>(::GetPropW(request.found, kWindowObjectProperty)));
    const IBaseResource* button =
        dialog && dialog->base_view() ? dialog->base_view()->FindWidget(step.button_id) : nullptr;
    if (!button)
      return;
    const LPARAM at = CentreOf(*button);
    ::PostMessageW(request.found, WM_MOUSEMOVE, 0, at);
    ::PostMessageW(request.found, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(request.found, WM_LBUTTONUP, 0, at);
    seen.push_back(request.found);
    {
      std::lock_guard<std::mutex> hold(lock_);
      windows_.push_back(request.found);
    }
    // Counted after the window is stored, so a reader that sees answered() == n finds n windows.
    ++answered_;
  }
}

// Makes the window topmost so nothing covers it, then repaints and pumps for the settle time. It
// copies that screen area and then drops topmost. The window is left shown.
bool SaveScreenshot(HWND window, const std::wstring& name) {
  ::ShowWindow(window, SW_SHOW);
  ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::InvalidateRect(window, nullptr, TRUE);
  ::UpdateWindow(window);
  const DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < kPaintSettleMs) {
    Pump();
    ::Sleep(10);
  }
  RECT r{};
  ::GetWindowRect(window, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  ::SelectObject(memory, old);
  const bool saved = SaveBitmap(bitmap, name, /*with_alpha=*/false);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  ::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return saved;
}

bool SaveViewPicture(IBaseView& view, HWND window, const std::wstring& name) {
  RECT r{};
  ::GetWindowRect(window, &r);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = r.right - r.left;
  // A positive height gives a bottom-up surface, which is the row order SaveBitmap's alpha path
  // reverses.
  info.bmiHeader.biHeight = r.bottom - r.top;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC memory = ::CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP surface = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!surface) {
    ::DeleteDC(memory);
    return false;
  }
  HGDIOBJ old = ::SelectObject(memory, surface);
  // The view draws straight into the memory DC, with no window paint involved.
  view.DrawWidgets(memory);
  ::SelectObject(memory, old);
  const bool saved = SaveBitmap(surface, name, /*with_alpha=*/true);
  ::DeleteObject(surface);
  ::DeleteDC(memory);
  return saved;
}

}  // namespace tavrin::testing
