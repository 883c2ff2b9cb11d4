// Windows, views and their input protocol under Wine: creation and sizing, the shared window
// procedure, hover / press / click states, dragging, painting into ordinary and layered windows,
// the quit confirmation with its nested loop, the edit control, layouts and font fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/support/failure.h"
#include "tests/common/win_test_util.h"
#include "tests/ui/recording_logger.h"
#include "tests/ui/screen_pixels.h"
#include "ui/base_view.h"
#include "ui/base_window.h"
#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/display_scale.h"
#include "ui/edit_resource.h"
#include "ui/image_resource.h"
#include "ui/layout_resource.h"
#include "ui/modal_dialog.h"
#include "ui/resource_manager.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/widget_drawing.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

using testing::ColourDistance;
using testing::RecordingLogger;

// Packs client coordinates the way mouse messages carry them, with x in the low word and y in the
// high word.
LPARAM Point(int x, int y) {
  return MAKELPARAM(x, y);
}
// The centre of a widget's rectangle in client coordinates, used to aim a mouse message at that
// one widget.
LPARAM Centre(const IBaseResource* w) {
  return Point(w->rect().left + w->rect().width() / 2, w->rect().top + w->rect().height() / 2);
}

// All four states share one style, so a widget's fill colour and corners look the same whether it
// is hovered, pressed or neither when pixels are checked.
WidgetStyles Fill(uint32_t colour, int32_t radius = 0) {
  WidgetStyle s = MakeDefaultStyle(5);
  s.fill_color = colour;
  s.corner_radius = radius;
  return {s, s, s, s};
}

// A view whose click handler and passive types are observable.
class ProbeView : public IBaseView {
 public:
  // Buttons 1 and 2 take part in the generic state rule; the disabled button 3 is kept out of
  // it, as pages keep their disabled buttons.
  ProbeView(HWND window, IResourceMgr* resources, Kind kind) : IBaseView(window, resources, kind) {
    SetInteractiveRange(1, 2);
  }
  // Counts paints before handing the message on, so a test can tell that WM_PAINT reached the
  // view; the standard handling does the rest, painting included.
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_PAINT)
      ++paints;
    return HandleStandardMessage(message, wparam, lparam);
  }
  // Widget indices that OnWidgetClick received, in arrival order.
  std::vector<int32_t> clicks;
  int paints = 0;

 protected:
  // Records the index instead of acting on it, so a test can see which widget a dispatched click
  // resolved to.
  void OnWidgetClick(int32_t index, LPARAM) override { clicks.push_back(index); }
};

class ProbeWindow : public IBaseWindow {
 public:
  ProbeWindow(uint32_t w = 600, uint32_t h = 400) : IBaseWindow(w, h) {}
  std::unique_ptr<ProbeView> view;
  // Every message the shared procedure delivered to this object, in order; the quit tests look in
  // it for what was or was not dispatched.
  std::vector<UINT> seen;
  // WM_ERASEBKGND returns 0 without the default procedure, so the system does not erase the
  // background. Once a view is attached it receives every other message; before that they go to
  // the default procedure.
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    seen.push_back(message);
    if (message == WM_ERASEBKGND)
      return 0;
    if (view)
      return view->HandleMessage(message, wparam, lparam);
    return ::DefWindowProcW(window_, message, wparam, lparam);
  }
};

class UiWindowTest : public ::testing::Test {
 protected:
  // The cursor is parked at the screen corner, away from test windows, and the ratio is pinned to
  // 1 so the expected sizes in pixels hold on any display.
  void SetUp() override {
    ::SetCursorPos(0, 0);
    SetDisplayRatioForTesting(1.0);
    // The store reads from this test's temporary folder, given with a trailing separator.
    store_ = std::make_unique<CResourceManager>(temp_.path() + L"\\", ::GetModuleHandleW(nullptr));
  }
  // Ratio 0 clears the override that SetUp set.
  void TearDown() override { SetDisplayRatioForTesting(0); }

  // The primary work area as the system reports it, used to check the centring arithmetic.
  RECT WorkArea() {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
  }

  // A page with a root column: background, a row of three buttons (ids 1, 2, 3; the third
  // disabled), a text (id 4) and a check box (id 5).
  struct Page {
    CLayoutResource* root;
    CImageResource* background;
    CButtonResource* buttons[3];
    CTextResource* text;
    CCheckboxResource* box;
  };
  // The widget indices that HitTest and hover report follow AddWidget order: root layout 0,
  // background 1, row 2, buttons 3 to 5, text 6, check box 7.
  Page BuildPage(ProbeView* view) {
    Page p{};
    p.root = view->AddWidget(std::make_unique<CLayoutResource>(20, kLayoutColumn));
    p.root->SetMargins(20, 20, 20, 20);
    p.root->SetSpacing(10);
    const WidgetStyles white = Fill(0xFFFFFFFF);
    p.background =
        view->AddWidget(std::make_unique<CImageResource>(kWidgetBackground, 0, nullptr, &white));
    p.root->SetBackground(p.background);
    auto* row = view->AddWidget(std::make_unique<CLayoutResource>(20, kLayoutRow));
    row->SetSpacing(10);
    // Children share the free length in proportion to their weights, as the layout test shows, so
    // the row, the text and the box get equal heights.
    p.root->AddChild(row, 1);
    for (int i = 0; i < 3; ++i) {
      p.buttons[i] = view->AddWidget(std::make_unique<CButtonResource>(i + 1, L"按钮"));
      row->AddChild(p.buttons[i], 1);
    }
    p.buttons[2]->SetState(kStateDisabled);
    p.text = view->AddWidget(std::make_unique<CTextResource>(4, L"拖动这里"));
    p.root->AddChild(p.text, 1);
    p.box = view->AddWidget(std::make_unique<CCheckboxResource>(
        5, L"勾选", store_->GetImage(L"main_checkbox_select.png"),
        store_->GetImage(L"main_checkbox_deselect.png")));
    p.root->AddChild(p.box, 1);
    RECT client{};
    ::GetClientRect(view->window(), &client);
    // Laying out the root places every child from the client rectangle; widget rectangles mean
    // nothing to the tests until this call succeeds.
    EXPECT_TRUE(p.root->SetRect(0, 0, client.right, client.bottom));
    return p;
  }

  // Declared before store_, so the folder outlives the store, because members are destroyed in
  // reverse order.
  testing::TempFolder temp_;
  // Holds the events reported during a test; the quit tests clear it and then read what Run
  // reported.
  RecordingLogger log_;
  std::unique_ptr<CResourceManager> store_;
};

TEST_F(UiWindowTest, CreateSizesCentresAndBindsTheWindow) {
  const RECT work = WorkArea();
  ProbeWindow main_window;
  ASSERT_TRUE(main_window.Create(L"TavrinProbeMain", nullptr));
  HWND hwnd = main_window.window();
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right - r.left, 600);
  EXPECT_EQ(r.bottom - r.top, 400);
  // The window is centred on half the work area's right and bottom edges, so with a 600 by 400
  // window the left edge is right / 2 - 300.
  EXPECT_EQ(r.left, work.right / 2 - 300);
  EXPECT_EQ(r.top, work.bottom / 2 - 200);
  EXPECT_FALSE(::IsWindowVisible(hwnd)) << "created hidden";
  EXPECT_EQ(::GetPropW(hwnd, L"WndClassPtr"), &main_window);
  EXPECT_TRUE(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  // Of the three style bits only WS_POPUP is set, so the window has neither caption nor border.
  EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_POPUP | WS_CAPTION | WS_BORDER), WS_POPUP);
  wchar_t title[64] = {};
  ::GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"tavrinorvik");
  EXPECT_DOUBLE_EQ(LayoutScale(), 1.0);

  // A dialog of the same class family: owned tool window; the class registers once.
  ProbeWindow dialog(400, 200);
  // Creating with an owner gives a tool window owned by the main window.
  ASSERT_TRUE(dialog.Create(L"TavrinProbeDialog", hwnd));
  EXPECT_TRUE(::GetWindowLongPtrW(dialog.window(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_EQ(::GetWindow(dialog.window(), GW_OWNER), hwnd);
  ProbeWindow second(400, 200);
  // A second window on a class name that is already registered must still be created.
  EXPECT_TRUE(second.Create(L"TavrinProbeDialog", hwnd)) << "an existing class is reused";
}

TEST_F(UiWindowTest, ResizeRecentresAndFollowsTheRatio) {
  const RECT work = WorkArea();
  ProbeWindow never_created;
  // Resize fails while there is no window, yet it still records the new design size.
  EXPECT_FALSE(never_created.Resize(400, 200));
  EXPECT_EQ(never_created.design_width(), 400u) << "the design size is stored anyway";

  // At ratio 1.5 the 600 by 400 design becomes 900 by 600, and the layout scale follows the ratio.
  SetDisplayRatioForTesting(1.5);
  ProbeWindow main_window;
  ASSERT_TRUE(main_window.Create(L"TavrinProbeMain", nullptr));
  RECT r{};
  ::GetWindowRect(main_window.window(), &r);
  EXPECT_EQ(r.right - r.left, 900);
  EXPECT_EQ(r.bottom - r.top, 600);
  EXPECT_DOUBLE_EQ(LayoutScale(), 1.5);
  // Resize applies the current ratio to the new design size and centres again: 400 by 200 at 1.5
  // is 600 by 300, placed at half the work area minus 300 and minus 150.
  EXPECT_TRUE(main_window.Resize(400, 200));
  ::GetWindowRect(main_window.window(), &r);
  EXPECT_EQ(r.right - r.left, 600);
  EXPECT_EQ(r.bottom - r.top, 300);
  EXPECT_EQ(r.left, work.right / 2 - 300);
  EXPECT_EQ(r.top, work.bottom / 2 - 150);

  // 0.8 is below 1, so the window keeps its design size and the layout scale stays 1.
  SetDisplayRatioForTesting(0.8);
  EXPECT_TRUE(main_window.Resize(600, 400));
  ::GetWindowRect(main_window.window(), &r);
  EXPECT_EQ(r.right - r.left, 600) << "a ratio below 1 never shrinks the window";
  EXPECT_DOUBLE_EQ(LayoutScale(), 1.0);
}

TEST_F(UiWindowTest, WindowWithoutObjectGetsTheDefaultProcedure) {
  HWND bare;
  {
    ProbeWindow main_window;
    ASSERT_TRUE(main_window.Create(L"TavrinProbeMain", nullptr));
    ::SendMessageW(main_window.window(), WM_USER + 5, 0, 0);
    ASSERT_EQ(main_window.seen.back(), static_cast<UINT>(WM_USER + 5))
        << "messages after creation reach the object";
    // A window made directly on the same class has no object attached, yet creation and WM_GETTEXT
    // still behave as under the default procedure.
    bare = ::CreateWindowExW(0, L"TavrinProbeMain", L"bare", WS_POPUP, 0, 0, 10, 10, nullptr,
                             nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(bare, nullptr) << "creation messages before any object go to the default procedure";
    wchar_t text[16] = {};
    // WM_GETTEXT returns the copied length in characters, 4 for "bare".
    EXPECT_EQ(::SendMessageW(bare, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(text)), 4);
    EXPECT_STREQ(text, L"bare");
    // The platform window goes first: the object forgets it.
    ASSERT_TRUE(::DestroyWindow(main_window.window()));
    EXPECT_EQ(main_window.window(), nullptr);
  }
  ::DestroyWindow(bare);
  ProbeWindow owner;
  ASSERT_TRUE(owner.Create(L"TavrinProbeMain", nullptr));
  HWND hwnd = owner.window();
  {
    ProbeWindow temporary;
    ASSERT_TRUE(temporary.Create(L"TavrinProbeMain", nullptr));
    // hwnd now holds the inner window's handle, which must no longer be a window once temporary
    // leaves its scope.
    hwnd = temporary.window();
  }
  EXPECT_FALSE(::IsWindow(hwnd)) << "destroying the object destroys its window";
}

TEST_F(UiWindowTest, MouseMovesPressesAndReleasesDriveButtonStates) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(L"TavrinProbeMain", nullptr));
  window.view =
      std::make_unique<ProbeView>(window.window(), store_.get(), IBaseView::Kind::kDialog);
  ProbeView& view = *window.view;
  const Page page = BuildPage(&view);
  HWND hwnd = window.window();
  CButtonResource* a = page.buttons[0];
  CButtonResource* b = page.buttons[1];
  CButtonResource* off = page.buttons[2];
  // After the root, background and row come buttons 3 to 5, then the text at 6.
  const int32_t index_a = 3, index_b = 4, index_off = 5, index_text = 6;
  ASSERT_EQ(view.widget(index_a), a);
  ASSERT_EQ(view.widget(index_text), page.text);

  EXPECT_EQ(view.HitTest(Centre(a)), index_a);
  // (5, 5) lies in the 20-pixel margin, where only the background at index 1 covers the point.
  EXPECT_EQ(view.HitTest(Point(5, 5)), 1) << "margin: only the background";
  EXPECT_EQ(view.HitTest(Point(-50, -50)), 0) << "outside everything: index 0";
  EXPECT_EQ(view.FindWidget(2), b);
  // Id 20 belongs to both the root and the row, and FindWidget returns the earlier one, at index
  // 0.
  EXPECT_EQ(view.FindWidget(20), view.widget(0)) << "first in list order";
  EXPECT_EQ(view.FindWidget(77), nullptr);

  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, Centre(a));
  EXPECT_EQ(a->state(), kStateHover);
  EXPECT_EQ(view.hover_index(), index_a);
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, Centre(b));
  // Moving on to another button returns the one left behind to normal.
  EXPECT_EQ(a->state(), kStateNormal);
  EXPECT_EQ(b->state(), kStateHover);
  ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, Centre(page.text));
  EXPECT_EQ(b->state(), kStateNormal) << "a passive widget clears the hover";
  EXPECT_EQ(view.hover_index(), index_text);

  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, Centre(b));
  EXPECT_EQ(b->state(), kStatePressed);
  MSG msg{};
  // Drains any click already queued, so the next PeekMessage can only find the one this release
  // posts.
  while (::PeekMessageW(&msg, hwnd, WM_WIDGET_CLICK, WM_WIDGET_CLICK, PM_REMOVE)) {
  }
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, Centre(b));
  // The click is posted, not sent: wParam carries the widget index and lParam the release point,
  // and OnWidgetClick runs only when the message is dispatched.
  ASSERT_TRUE(::PeekMessageW(&msg, hwnd, WM_WIDGET_CLICK, WM_WIDGET_CLICK, PM_REMOVE))
      << "a release over a button posts the click";
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(index_b));
  EXPECT_EQ(msg.lParam, Centre(b));
  ::DispatchMessageW(&msg);
  EXPECT_EQ(view.clicks, (std::vector<int32_t>{index_b}));
  EXPECT_EQ(b->state(), kStateNormal) << "released";

  // A disabled button neither presses nor clicks; a check box is not pressed either.
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, Centre(off));
  // Pressing a disabled button leaves it disabled.
  EXPECT_EQ(off->state(), kStateDisabled);
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, Centre(off));
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, Centre(page.box));
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, Point(5, 5));
  EXPECT_FALSE(::PeekMessageW(&msg, hwnd, WM_WIDGET_CLICK, WM_WIDGET_CLICK, PM_REMOVE))
      << "only enabled buttons are clickable by default";
  (void)index_off;

  ::SendMessageW(hwnd, WM_SHOW_FRONT, 0, 0);
  // WM_SHOW_FRONT shows the window and makes it topmost.
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  EXPECT_TRUE(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  window.view.reset();
}

TEST_F(UiWindowTest, PagesAreDraggedByAnyPointThatIsNotAButton) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(L"TavrinProbeMain", nullptr));
  window.view = std::make_unique<ProbeView>(window.window(), store_.get(), IBaseView::Kind::kPage);
  const Page page = BuildPage(window.view.get());
  HWND hwnd = window.window();
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  ::SetForegroundWindow(hwnd);
  // Gives the window time to show and settle before its position is read.
  testing::PumpFor(300);
  RECT before{};
  ::GetWindowRect(hwnd, &before);

  // Real input: press on the text, move by (40, 30), release.
  const POINT start{before.left + page.text->rect().left + 10,
                    before.top + page.text->rect().top + page.text->rect().height() / 2};
  ::SetCursorPos(start.x, start.y);
  // Lets the cursor position take effect before the press is injected at that point.
  testing::PumpFor(100);
  // The press starts the window's modal move loop on this thread, so the input comes from
  // another thread while this one keeps pumping.
  std::thread user([]() {
    // Each injected event is followed by 30 ms, so the move loop on the main thread handles events
    // one at a time.
    auto mouse = [](DWORD flags, LONG dx, LONG dy) {
      INPUT in{};
      in.type = INPUT_MOUSE;
      in.mi.dwFlags = flags;
      in.mi.dx = dx;
      in.mi.dy = dy;
      ::SendInput(1, &in, sizeof(in));
      ::Sleep(30);
    };
    mouse(MOUSEEVENTF_LEFTDOWN, 0, 0);
    // Ten relative moves of (4, 3) add up to the (40, 30) the window must travel.
    for (int i = 0; i < 10; ++i)
      mouse(MOUSEEVENTF_MOVE, 4, 3);
    mouse(MOUSEEVENTF_LEFTUP, 0, 0);
  });
  // The injected sequence is 12 events of about 30 ms each, well inside 1.5 s; pumping during that
  // time keeps the main thread's move loop running.
  testing::PumpFor(1500);
  user.join();
  testing::PumpFor(200);
  RECT after{};
  ::GetWindowRect(hwnd, &after);
  EXPECT_EQ(after.left - before.left, 40);
  EXPECT_EQ(after.top - before.top, 30);
  // Dragging from the text leaves the first button in its normal state.
  EXPECT_EQ(page.buttons[0]->state(), kStateNormal);
  ::SetCursorPos(0, 0);
  window.view.reset();
}

TEST_F(UiWindowTest, BufferedPaintCoversTheWindowAndValidatesIt) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(L"TavrinProbeMain", nullptr));
  window.view = std::make_unique<ProbeView>(window.window(), store_.get(), IBaseView::Kind::kPage);
  const Page page = BuildPage(window.view.get());
  HWND hwnd = window.window();
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  testing::PumpFor(400);
  // A paint count above zero shows that WM_PAINT reached the view after the window was shown.
  EXPECT_GT(window.view->paints, 0);
  RECT update{};
  // GetUpdateRect returns false when nothing is left invalid, so the paint handler validated the
  // whole window.
  EXPECT_FALSE(::GetUpdateRect(hwnd, &update, FALSE)) << "painting validated the window";
  // The pixels come from the screen, or from the window's DC if the screen reads all black; a
  // tolerance of 3 per channel allows small colour differences.
  const testing::Pixels p = testing::CaptureWindow(hwnd);
  // (5, 5) is in the margin, where the white background shows; four pixels inside the first button
  // must show its default blue fill.
  EXPECT_LE(ColourDistance(p.At(5, 5), 0xFFFFFFFF), 3);
  const WidgetRect& a = page.buttons[0]->rect();
  EXPECT_LE(ColourDistance(p.At(a.left + 4, a.top + a.height() / 2), 0xFF4197FF), 3);
  window.view.reset();
}

TEST_F(UiWindowTest, LayeredPaintKeepsTransparentCornersAndOpaqueFill) {
  // Drawn the way PaintLayered draws: into a transparent 32-bit surface.
  ProbeWindow owner;
  ASSERT_TRUE(owner.Create(L"TavrinProbeMain", nullptr));
  ProbeView view(owner.window(), store_.get(), IBaseView::Kind::kDialog);
  // Radius 4 rounds the corners, so pixel (0, 0) lies outside the fill.
  const WidgetStyles rounded = Fill(0xFFFF0000, 4);
  auto* bg =
      view.AddWidget(std::make_unique<CImageResource>(kWidgetBackground, 0, nullptr, &rounded));
  bg->SetRect(0, 0, 400, 200);
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 400;
  // A negative height makes a top-down surface, so px[y * 400 + x] is row y, column x, and index
  // 100 * 400 + 200 is the centre.
  info.bmiHeader.biHeight = -200;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP surface = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(surface, nullptr);
  HGDIOBJ old = ::SelectObject(memory, surface);
  view.DrawWidgets(memory);
  ::GdiFlush();
  const auto* px = static_cast<const uint32_t*>(bits);
  EXPECT_EQ(px[0] >> 24, 0u) << "the rounded corner stays transparent";
  // Read as a 32-bit value, the pixel is alpha, red, green, blue from high byte to low, so
  // 0xFFFF0000 is full alpha with full red.
  EXPECT_EQ(px[100 * 400 + 200], 0xFFFF0000u) << "the fill is opaque red";
  ::SelectObject(memory, old);
  ::DeleteObject(surface);
  ::DeleteDC(memory);

  // And through WM_PAINT of a real dialog window.
  ProbeWindow dialog(400, 200);
  ASSERT_TRUE(dialog.Create(L"TavrinProbeDialog", owner.window()));
  dialog.view =
      std::make_unique<ProbeView>(dialog.window(), store_.get(), IBaseView::Kind::kDialog);
  auto* dbg = dialog.view->AddWidget(
      std::make_unique<CImageResource>(kWidgetBackground, 0, nullptr, &rounded));
  dbg->SetRect(0, 0, 400, 200);
  ::ShowWindow(dialog.window(), SW_SHOWNORMAL);
  ::InvalidateRect(dialog.window(), nullptr, FALSE);
  testing::PumpFor(400);
  EXPECT_GT(dialog.view->paints, 0);
  // The dialog window is layered; WM_PAINT must still reach its view, and the screen must show red
  // at the centre.
  EXPECT_TRUE(::GetWindowLongPtrW(dialog.window(), GWL_EXSTYLE) & WS_EX_LAYERED);
  const testing::Pixels shot = testing::CaptureWindow(dialog.window());
  EXPECT_LE(ColourDistance(shot.At(200, 100), 0xFFFF0000), 3);
  // The artefact folder must exist before SavePng writes into it.
  MakeDirectories(L"C:\\build\\artifacts\\ui");
  EXPECT_TRUE(testing::SavePng(shot, L"C:\\build\\artifacts\\ui\\layered_dialog.png"));
  dialog.view.reset();
}

// A stand-in for the quit-warning dialog: it answers as configured when its timer fires (a user
// taking a moment to click), the way the real one answers a click.
constexpr UINT_PTR kAnswerTimer = 7;
// When its timer fires it records where it was placed and runs the callback while still open, then
// answers. It posts WM_QUIT_CONFIRMED only when confirming, hides itself, and posts WM_CLOSE and
// then WM_QUIT.
class FakeWarnWindow : public IBaseWindow {
 public:
  FakeWarnWindow(bool confirm, std::function<void()> on_answer)
      : IBaseWindow(400, 200), confirm_(confirm), on_answer_(std::move(on_answer)) {}
  RECT placed{};
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_TIMER && wparam == kAnswerTimer) {
      ::KillTimer(window_, kAnswerTimer);
      ::GetWindowRect(window_, &placed);
      if (on_answer_)
        on_answer_();
      if (confirm_)
        ::PostMessageW(window_, WM_QUIT_CONFIRMED, 0, 0);
      ::ShowWindow(window_, SW_HIDE);
      ::PostMessageW(window_, WM_CLOSE, 0, 0);
      ::PostMessageW(window_, WM_QUIT, 0, 0);
      return 0;
    }
    if (message == WM_CLOSE)
      return 0;  // the creator deletes the dialog
    return ::DefWindowProcW(window_, message, wparam, lparam);
  }

 private:
  bool confirm_;
  std::function<void()> on_answer_;
};

class QuitConfirmationTest : public UiWindowTest {
 protected:
  // Runs the protocol with a dialog that answers `confirm`; `during` runs while it is open.
  bool RunWith(bool confirm, std::function<void()> during = nullptr) {
    // Reset for each run, so a test counts only the dialogs this run made.
    factory_calls_ = 0;
    // Captures confirm by value and all else by reference; it records the class name and mode it
    // is asked for, and gives the dialog 100 ms before it answers.
    auto factory = [&, confirm](HWND owner, const wchar_t* class_name,
                                int32_t mode) -> std::unique_ptr<IBaseWindow> {
      ++factory_calls_;
      class_name_ = class_name;
      mode_ = mode;
      // during refers to RunWith's parameter; this holds because Run does not return until the
      // dialog has answered.
      auto dialog = std::make_unique<FakeWarnWindow>(confirm, [&]() {
        if (during)
          during();
      });
      // A failed Create returns nullptr, which Run turns into a Failure, as
      // DialogThatCannotBeMadeRaises shows.
      if (!dialog->Create(class_name, owner))
        return nullptr;
      // A raw pointer kept for the callbacks; ownership passes to the caller on return.
      dialog_ = dialog.get();
      ::SetTimer(dialog->window(), kAnswerTimer, 100, nullptr);
      return dialog;
    };
    confirmation_ =
        std::make_unique<CQuitConfirmation>(factory, L"BeginChildCloseWnd", 1, "立即安装");
    // Run stays in the dialog's loop until it ends and returns whether the answer was to confirm;
    // its second argument is reported as is_reinstall.
    return confirmation_->Run(main_.window(), true);
  }
  void SetUp() override {
    UiWindowTest::SetUp();
    ASSERT_TRUE(main_.Create(L"TavrinProbeMain", nullptr));
    ::ShowWindow(main_.window(), SW_SHOWNORMAL);
    testing::PumpFor(200);
  }
  // Removes a pending WM_QUIT from this thread's queue and reports whether one was there; once
  // removed, it cannot end a later loop in the same test.
  bool QuitPending() {
    MSG msg{};
    return ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
  }

  ProbeWindow main_;
  std::unique_ptr<CQuitConfirmation> confirmation_;
  FakeWarnWindow* dialog_ = nullptr;
  int factory_calls_ = 0;
  std::wstring class_name_;
  int32_t mode_ = 0;
};

TEST_F(QuitConfirmationTest, ConfirmingReportsHidesAndEndsTheProgram) {
  constexpr UINT kStray = WM_APP + 9;
  ::PostMessageW(main_.window(), kStray, 0, 0);
  ::InvalidateRect(main_.window(), nullptr, FALSE);
  // Cleared, so only what Run reports is counted.
  log_.Clear();
  main_.seen.clear();
  EXPECT_TRUE(RunWith(true));
  EXPECT_EQ(factory_calls_, 1);
  EXPECT_EQ(class_name_, L"BeginChildCloseWnd");
  EXPECT_EQ(mode_, 1);
  ASSERT_EQ(log_.events().size(), 1u);
  const testing::RecordedEvent e = log_.events()[0];
  EXPECT_EQ(e.name, "pCancelInstall");
  EXPECT_EQ(e.properties.at("is_reinstall"), "true");
  EXPECT_EQ(e.properties.at("windows_name"), "立即安装");
  // Confirming hides the main window.
  EXPECT_FALSE(::IsWindowVisible(main_.window()));
  EXPECT_TRUE(QuitPending()) << "the program's loop is told to end";
  // Once Run returns, the confirmation no longer holds a dialog.
  EXPECT_EQ(confirmation_->dialog(), nullptr);
  // Messages for other windows were dropped while the dialog ran, but not its paint.
  EXPECT_EQ(std::count(main_.seen.begin(), main_.seen.end(), kStray), 0);
  EXPECT_GT(std::count(main_.seen.begin(), main_.seen.end(), static_cast<UINT>(WM_PAINT)), 0);
}

TEST_F(QuitConfirmationTest, CancellingLeavesEverythingAsItWas) {
  log_.Clear();
  // Cancelling must report nothing, keep the main window visible and leave no WM_QUIT queued.
  EXPECT_FALSE(RunWith(false));
  EXPECT_TRUE(log_.events().empty());
  EXPECT_TRUE(::IsWindowVisible(main_.window()));
  EXPECT_FALSE(QuitPending());
}

TEST_F(QuitConfirmationTest, DialogIsCentredOverTheMainWindow) {
  RECT placed{};
  // The position is read inside the callback, because the dialog hides and closes as soon as it
  // answers.
  RunWith(false, [&]() { placed = dialog_->placed; });
  RECT main_rect{};
  ::GetWindowRect(main_.window(), &main_rect);
  // (600 - 400) / 2 and (400 - 200) / 2 at scale 1.
  RECT expected{main_rect.left + 100, main_rect.top + 100, main_rect.left + 500,
                main_rect.top + 300};
  EXPECT_EQ(placed.left, expected.left);
  EXPECT_EQ(placed.top, expected.top);
}

TEST_F(QuitConfirmationTest, SecondRequestWhileOpenOnlyBringsTheDialogForward) {
  bool nested_result = true;
  // A second Run while the first dialog is open returns false at once, and the first dialog is
  // still held.
  RunWith(false, [&]() {
    nested_result = confirmation_->Run(main_.window(), false);
    EXPECT_NE(confirmation_->dialog(), nullptr);
  });
  EXPECT_EQ(factory_calls_, 1) << "no second dialog";
  EXPECT_FALSE(nested_result);
}

TEST_F(QuitConfirmationTest, DialogThatCannotBeMadeRaises) {
  // The factory returns nullptr, as a dialog whose Create failed would.
  CQuitConfirmation broken(
      [](HWND, const wchar_t*, int32_t) -> std::unique_ptr<IBaseWindow> { return nullptr; },
      L"CustomeChildCloseWnd", 2, "自定义安装");
  try {
    broken.Run(main_.window(), false);
    FAIL() << "should raise";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "create window error");
  }
  // The main window is still visible after the failure.
  EXPECT_TRUE(::IsWindowVisible(main_.window()));
}

// A window whose handler raises on one message, as a page does when its dialog cannot be made.
constexpr UINT kRaise = WM_APP + 21;
class RaisingWindow : public IBaseWindow {
 public:
  RaisingWindow() : IBaseWindow(400, 200) {}
  // Two triggers: a posted kRaise throws during an outer loop's dispatch, and the answer timer
  // throws during RunDialogLoop's dispatch.
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == kRaise)
      throw Failure("create window error");
    if (message == WM_TIMER && wparam == kAnswerTimer) {
      ::KillTimer(window_, kAnswerTimer);
      throw Failure("create window error");
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
  }
};

// Takes messages like the program's loop until WM_QUIT; false if none came within the guard
// (a loop that would otherwise run forever).
bool LoopUntilQuit() {
  const DWORD start = ::GetTickCount();
  MSG msg{};
  // The 10-second guard turns a loop that would never end into a failed expectation instead of a
  // hung test.
  while (::GetTickCount() - start < 10000) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // WM_QUIT is taken out of the queue here, so it cannot end a later loop.
      if (msg.message == WM_QUIT)
        return true;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  return false;
}

// A failure raised by a handler ends the program (hidden window, the loop ends so that the quit
// report follows), whether it happens in the main window or in a dialog's nested loop.
TEST_F(UiWindowTest, FailedHandlerEndsTheProgram) {
  struct Case {
    const char* name;
    bool in_dialog;  // raised by a dialog window inside RunDialogLoop
  };
  const Case cases[] = {{"main window", false}, {"dialog in its nested loop", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The failure flag is global; it is reset before each case and after the test, so no case sees
    // another's failure.
    ResetHandlerFailedForTesting();
    ProbeWindow main;
    ASSERT_TRUE(main.Create(L"TavrinProbeMain", nullptr));
    ::ShowWindow(main.window(), SW_SHOWNORMAL);
    testing::PumpFor(100);
    if (c.in_dialog) {
      RaisingWindow dialog;
      ASSERT_TRUE(dialog.Create(L"TavrinRaisingDialog", main.window()));
      ::ShowWindow(dialog.window(), SW_SHOW);
      ::SetTimer(dialog.window(), kAnswerTimer, 50, nullptr);
      // The failure ends the dialog's loop with false rather than waiting for WM_QUIT_CONFIRMED.
      EXPECT_FALSE(RunDialogLoop(dialog.window(), WM_QUIT_CONFIRMED));
      EXPECT_TRUE(HandlerFailed());
      // The loop around (the program's) is told to end as well.
      EXPECT_TRUE(LoopUntilQuit()) << "the program's loop goes on";
      EXPECT_FALSE(::IsWindowVisible(main.window())) << "the owner is hidden";
    } else {
      RaisingWindow raising;
      ASSERT_TRUE(raising.Create(L"TavrinRaisingMain", nullptr));
      ::ShowWindow(raising.window(), SW_SHOW);
      ::PostMessageW(raising.window(), kRaise, 0, 0);
      EXPECT_TRUE(LoopUntilQuit()) << "the program's loop goes on";
      EXPECT_TRUE(HandlerFailed());
      // The raising window is hidden by the time the loop ends.
      EXPECT_FALSE(::IsWindowVisible(raising.window()));
    }
  }
  ResetHandlerFailedForTesting();
}

TEST_F(UiWindowTest, EditControlIsSubclassedAndFollowsItsWidget) {
  ProbeWindow window;
  ASSERT_TRUE(window.Create(L"TavrinProbeMain", nullptr));
  HWND control = nullptr;
  {
    // The constructor makes the child control with id 5 and the text "C:/", and replaces its
    // window procedure with EditProc.
    CEditResource edit(window.window());
    control = edit.control();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(::GetParent(control), window.window());
    EXPECT_EQ(::GetDlgCtrlID(control), 5);
    EXPECT_EQ(edit.id(), 5);
    EXPECT_EQ(edit.type(), kWidgetEdit);
    EXPECT_EQ(edit.GetText(), L"C:/");
    EXPECT_EQ(::GetPropW(control, L"EditClassPtr"), &edit);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(control, GWLP_WNDPROC)),
              &CEditResource::EditProc);
    EXPECT_TRUE(::GetWindowLongPtrW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_EQ(::SendMessageW(control, WM_NCPAINT, 1, 0), 0);
    // SetRect takes left, top, right and bottom in the parent's client coordinates, so (30, 40,
    // 330, 70) gives a 300 by 30 control at (30, 40).
    EXPECT_TRUE(edit.SetRect(30, 40, 330, 70));
    RECT r{};
    ::GetWindowRect(control, &r);
    POINT origin{0, 0};
    ::ClientToScreen(window.window(), &origin);
    EXPECT_EQ(r.left - origin.x, 30);
    EXPECT_EQ(r.top - origin.y, 40);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 30);
    ::SetWindowTextW(control, L"D:\\Apps");
    EXPECT_EQ(edit.GetText(), L"D:\\Apps");
    ::ShowWindow(control, SW_HIDE);
    // Draw accepts a null DC here and makes the hidden control visible again.
    edit.Draw(nullptr);
    EXPECT_TRUE(::GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) << "drawing shows it";
  }
  EXPECT_FALSE(::IsWindow(control)) << "the widget takes its control with it";
  try {
    // With a parent handle that is not a valid window, control creation fails and the constructor
    // throws.
    CEditResource orphan(reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234)));
    FAIL() << "an edit without a valid parent cannot be made";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "create widget error");
  }
}

TEST_F(UiWindowTest, LayoutPlacesChildrenAndBackgroundOrNothing) {
  CSpacerResource a(1), b(2);
  CImageResource background(kWidgetBackground, 0);
  CLayoutResource column(9, kLayoutColumn);
  column.SetBackground(&background);
  column.AddChild(&a, 1);
  column.AddChild(&b, 3);
  column.SetMargins(10, 10, 10, 10);
  // Margins leave 180 by 80; weights 1 and 3 split the 80 into 20 and 60, while the background
  // takes the full rectangle without margins.
  ASSERT_TRUE(column.SetRect(0, 0, 200, 100));
  EXPECT_EQ(a.rect(), (WidgetRect{10, 10, 190, 30}));
  EXPECT_EQ(b.rect(), (WidgetRect{10, 30, 190, 90}));
  EXPECT_EQ(background.rect(), (WidgetRect{0, 0, 200, 100}));

  // With fewer weights than children, SetRect fails; it keeps the new rectangle for the layout but
  // moves neither the children nor the background.
  column.weights_for_testing().pop_back();  // two children, one weight
  EXPECT_FALSE(column.SetRect(0, 0, 400, 300));
  EXPECT_EQ(column.rect(), (WidgetRect{0, 0, 400, 300})) << "the layout keeps its own rectangle";
  EXPECT_EQ(a.rect(), (WidgetRect{10, 10, 190, 30})) << "children stay where they were";
  EXPECT_EQ(background.rect(), (WidgetRect{0, 0, 200, 100})) << "the background too";

  CImageResource fresh(kWidgetImage, 1);
  // Before any layout, an image widget sits at the origin, 50 by 20.
  EXPECT_EQ(fresh.rect(), (WidgetRect{0, 0, 50, 20})) << "before its first layout";
  CButtonResource plain(3, L"x");
  EXPECT_EQ(plain.CaptionRect(), plain.rect()) << "no picture: the caption takes the button";
  CCheckboxResource box(4, L"x", nullptr, nullptr);
  EXPECT_TRUE(box.checked()) << "a new check box is checked";
}

TEST_F(UiWindowTest, MissingFontFamiliesNeverCrash) {
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP surface = ::CreateCompatibleBitmap(screen, 200, 40);
  ::ReleaseDC(nullptr, screen);
  HGDIOBJ old = ::SelectObject(memory, surface);
  // The fill has alpha 0, so only the text's ink can differ from the white that PatBlt lays down.
  WidgetStyles styles = Fill(0x00FFFFFF);
  for (WidgetStyle& s : styles) {
    s.font_family = L"No Such Family Tavrin";
    s.text_color = 0xFF000000;
  }
  CTextResource text(1, L"Tavrin 安装", &styles);
  text.SetRect(0, 0, 200, 40);
  // Repaints white, draws the text and counts the pixels that are no longer white.
  auto ink = [&]() {
    ::PatBlt(memory, 0, 0, 200, 40, WHITENESS);
    text.Draw(memory);
    int n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x)
        n += (::GetPixel(memory, x, y) & 0xFFFFFF) == 0xFFFFFF ? 0 : 1;
    return n;
  };
  const struct {
    bool no_generic, no_default;
    bool expect_ink;
  } cases[] = {{false, false, true}, {true, false, true}, {true, true, false}};
  for (const auto& c : cases) {
    SetMissingFontFamiliesForTesting(c.no_generic, c.no_default);
    EXPECT_EQ(ink() > 0, c.expect_ink) << c.no_generic << c.no_default;
  }
  // Restored, so font lookup is normal for the tests that follow.
  SetMissingFontFamiliesForTesting(false, false);
  ::SelectObject(memory, old);
  ::DeleteObject(surface);
  ::DeleteDC(memory);
}

}  // namespace
}  // namespace tavrin
