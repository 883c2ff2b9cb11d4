// The custom install page: its widget table, the folder rules of SetInstallPath (typed, picked
// and handed over), the size texts and the room rule, the experience box, back, install and the
// quit warning.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/support/file_system.h"
#include "core/support/text_convert.h"
#include "pages/custome_view.h"
#include "pages/size_text.h"
#include "tests/common/message_box_watcher.h"
#include "tests/pages/page_test_host.h"
#include "ui/checkbox_resource.h"
#include "ui/edit_resource.h"
#include "ui/text_resource.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

using testing::ScopedRecordingLogger;
using testing::TestHost;
using testing::TestSkin;

constexpr int64_t kKiB = 1024;
constexpr wchar_t kStart[] = L"C:\\Program Files\\Tavrin\\tavrinorvik";

// Each test gets a fresh page built with the reinstall flag set. Its required-size and
// folder-picker hooks read the fixture's required_ and pick_ when they are called, so a test
// changes those fields and then makes the page use them again through SetInstallPath or a Browse
// click.
class CustomeViewTest : public ::testing::Test {
 protected:
  CustomeViewTest() {
    view_ = std::make_unique<CCustomeView>(host_.window(), skin_.get(), /*reinstall=*/true);
    // The lambda reads required_ on every call, so a new value only shows after the next call that
    // recomputes the sizes.
    view_->set_required_size([this] { return required_; });
    // The owner window passed to the picker is ignored and the prepared pick_ is returned as it
    // stands.
    view_->set_folder_picker([this](HWND) { return pick_; });
    // The view is attached before the window is shown, so the first paint already reaches the
    // page.
    host_.set_view(view_.get());
    ::ShowWindow(host_.window(), SW_SHOW);
    // The path is set after both hooks are installed, so the required-size text is built from
    // required_ = 1536 and reads "1.5 KB" in the widget table.
    view_->SetInstallPath(kStart);
    // Drains the message queue so the edit control and first paint have settled before any test
    // body runs.
    testing::Pump();
  }
  // Detaches the view in the destructor body, which runs before any member is destroyed; view_ is
  // destroyed before host_ because members go in reverse declaration order.
  ~CustomeViewTest() override { host_.set_view(nullptr); }
  // Runs after every test, so each test's recorded events are checked against the catalogue.
  void TearDown() override { testing::ExpectCatalogued(*log_); }

  // FindWidget's result is dereferenced unchecked, so every id passed here must exist on the page.
  IBaseResource& W(int32_t id) { return *view_->FindWidget(id); }
  // A dynamic_cast to a reference throws std::bad_cast when the widget is not a text resource.
  std::wstring Text(int32_t id) { return dynamic_cast<CTextResource&>(W(id)).text(); }
  std::wstring EditText() { return view_->edit()->GetText(); }
  bool WarningShown() { return W(CCustomeView::kWarningId).visible(); }
  int32_t InstallState() { return W(CCustomeView::kInstallId).state(); }

  // Declaration order is initialisation order: log_ must come before host_, whose initialiser
  // takes &*log_.
  ScopedRecordingLogger log_;
  TestSkin skin_;
  TestHost host_{&*log_};
  std::unique_ptr<CCustomeView> view_;
  // 1536 bytes is 1.5 * kKiB, the "1.5 KB" expected in the widget table.
  int64_t required_ = 1536;
  // Left default-constructed; only FolderPicker assigns it before clicking Browse.
  FolderPick pick_;
};

// Compares the full widget table in order, the free-space row included. That row is computed at
// run time from the real drive behind kStart with the same SizeText call, so the expectation
// follows the machine.
TEST_F(CustomeViewTest, WidgetTableAndReport) {
  const std::vector<std::string> rows = {
      "9/11//v",
      "0/0//v",
      "9/11//v",
      "2/1/返回/v/0",
      "10/12//v",
      "9/11//v",
      "5/10/自定义安装/v",
      "10/12//v",
      "9/11//v",
      "5/10/安装路径: /v",
      "6/5//v",
      "2/2/浏览/v/0",
      "10/12//v",
      "9/11//v",
      "5/10/所需空间: /v",
      "5/6/1.5 KB/v",
      "5/10/可用空间: /v",
      "5/7/" + WideToUtf8(Utf8ToWide(SizeText(static_cast<double>(GetFreeSpace(kStart))))) + "/v",
      "5/8/（该磁盘分区可用空间不足）/h",
      "10/12//v",
      "9/11//v",
      "5/10/其它选项: /v",
      "3/9/同意并参加用户体验改善计划/v/checked",
      "10/12//v",
      "9/11//v",
      "10/12//v",
      "2/3/立即安装/v/0",
      "10/12//v",
      "5/10//v",
  };
  EXPECT_EQ(testing::WidgetRows(*view_), rows);
  EXPECT_EQ(EditText(), kStart);
  // The plan starts joined (1), matching the "checked" mark on the experience checkbox row.
  EXPECT_EQ(view_->experience(), 1);
  // The edit box is a native control placed on its widget, 4 pixels taller at top and bottom.
  RECT control{};
  ::GetWindowRect(view_->edit()->control(), &control);
  ::MapWindowPoints(nullptr, host_.window(), reinterpret_cast<POINT*>(&control), 2);
  const WidgetRect& edit = W(CCustomeView::kEditId).rect();
  EXPECT_EQ(control.left, edit.left);
  EXPECT_EQ(control.top, edit.top);
  EXPECT_EQ(control.bottom - control.top, edit.height());
  // widget(8) indexes the table by position, not by id.
  const WidgetRect& row = view_->widget(8)->rect();
  EXPECT_EQ(edit.top, row.top - 4);
  // Building the page logs exactly one page event, and its is_reinstall flag comes from the true
  // passed to the constructor.
  const auto built = testing::PageEvents(*log_);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].name, "vInstallPage");
  EXPECT_EQ(built[0].bools.at("is_reinstall"), true);
  EXPECT_EQ(built[0].strings.at("windows_name"), "自定义安装");
  EXPECT_TRUE(testing::SaveScreenshot(host_.window(), L"page2_custom"));
}

// Every styled widget's four styles: what the page lists, and the field defaults for the rest
// ("返回" and "浏览" are left-aligned: "返回" sits right beside its arrow).
TEST_F(CustomeViewTest, WidgetStylesFollowTheTable) {
  using testing::AllStates;
  using testing::PerState;
  using testing::StyleOf;
  const std::string def = testing::DefaultStyle();
  constexpr uint32_t kClear = 0x00FFFFFF;
  constexpr uint32_t kGreyBorder = 0xFFC0C0C0;  // the field default
  const std::string label = StyleOf(0xFF4D4D4D, kClear, kGreyBorder, 14);
  const std::string value = StyleOf(0xFF1A1A1A, kClear, kGreyBorder, 14);
  // The four states of the install button share one centred style with white text and size 16;
  // they differ only in fill.
  const auto red = [](uint32_t fill) {
    return StyleOf(0xFFFFFFFF, fill, kGreyBorder, 16, false, kAlignCenter, kAlignCenter);
  };
  const std::vector<std::string> rows = {
      PerState(1, 0, StyleOf(0xFF000000, 0xFFFFFFFF, 0xFFFAFAFA, 16), def, def, def),
      PerState(3, 1, StyleOf(0xFF4D4D4D, kClear, kGreyBorder, 16),
               StyleOf(0xFF333333, kClear, kGreyBorder, 16),
               StyleOf(0xFF333333, kClear, kGreyBorder, 16),
               StyleOf(0xFF4D4D4D, kClear, kGreyBorder, 16)),
      AllStates(6, 10, StyleOf(0xFF1A1A1A, kClear, kGreyBorder, 24)),
      AllStates(9, 10, label),
      AllStates(10, 5, value),
      PerState(11, 2, StyleOf(0xFF4D4D4D, kClear, kGreyBorder, 14, true),
               StyleOf(0xFF333333, kClear, kGreyBorder, 14, true),
               StyleOf(0xFF333333, kClear, kGreyBorder, 14, true), def),
      AllStates(14, 10, label),
      AllStates(15, 6, value),
      AllStates(16, 10, label),
      AllStates(17, 7, value),
      PerState(18, 8, StyleOf(0xFFFF4D4F, kClear, kGreyBorder, 12), def, def, def),
      AllStates(21, 10, label),
      PerState(22, 9, StyleOf(0xFF4D4D4D, kClear, kClear, 14), StyleOf(0xFF333333, kClear, kClear, 14),
               StyleOf(0xFF333333, kClear, kClear, 14), def),
      PerState(26, 3, red(0xFFFA3C3C), red(0xFFFF5454), red(0xFFF32E2E), red(0xFFF59696)),
      PerState(28, 10, StyleOf(0xFFFF4D4F, kClear, kGreyBorder, 13, false, kAlignCenter), def,
               def, def),
  };
  // Only widgets with their own styles are listed; any state not given by the page is expected to
  // equal the field default def.
  EXPECT_EQ(testing::StyleRows(*view_), rows);
}

// The table exercises each rule. A trailing separator is dropped before the product folders are
// appended. A path that already has "Tavrin\tavrinorvik", with a trailing separator or followed by
// a further folder, is kept as is. The match is case-sensitive, so "tavrin\TAVRINORVIK" still gets
// the pair appended. A bare drive such as "D:" gains its root separator.
TEST_F(CustomeViewTest, FolderRules) {
  const struct {
    const wchar_t* chosen;
    bool append;  // the append-product-folder flag before the choice
    const wchar_t* path;
  } cases[] = {
      {L"D:\\Apps", true, L"D:\\Apps\\Tavrin\\tavrinorvik"},
      {L"D:\\Apps\\", true, L"D:\\Apps\\Tavrin\\tavrinorvik"},
      {L"D:\\Apps\\Tavrin\\tavrinorvik\\", true, L"D:\\Apps\\Tavrin\\tavrinorvik\\"},
      {L"D:\\x\\Tavrin\\tavrinorvik\\old", true, L"D:\\x\\Tavrin\\tavrinorvik\\old"},
      {L"D:\\x\\tavrin\\TAVRINORVIK", true, L"D:\\x\\tavrin\\TAVRINORVIK\\Tavrin\\tavrinorvik"},
      {L"D:", true, L"D:\\Tavrin\\tavrinorvik"},
      {L"E:\\", true, L"E:\\Tavrin\\tavrinorvik"},
      {L"D:\\Apps\\tavrinorvik", false, L"D:\\Apps\\tavrinorvik"},
      // Refused: the current folder is put back.
      {L"D:\\a*b", true, kStart},
      {L"D:\\\\x", true, kStart},
      {L"Apps\\x", true, kStart},
      {L"1:\\x", true, kStart},
      {L"", true, kStart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.chosen));
    // Resetting to kStart first gives every case the same current folder. It also uses up the flag
    // left by the previous case, because a set path resets the flag to true.
    view_->SetInstallPath(kStart);
    view_->SetAppendProductFolder(c.append);
    // The edit box is filled with unrelated text so each case proves that SetInstallPath rewrites
    // it, including when a refused choice puts kStart back.
    view_->edit()->SetText(L"typed text");
    view_->SetInstallPath(c.chosen);
    EXPECT_EQ(view_->install_path(), c.path);
    EXPECT_EQ(EditText(), c.path);
    // A cleared flag is used once; a refused choice keeps it as it was.
    const bool refused = std::wstring(c.path) == kStart;
    EXPECT_EQ(view_->append_product_folder(), refused ? c.append : true);
  }
  // The same text again changes nothing, not even the edit box.
  view_->SetInstallPath(L"D:\\Apps");
  view_->edit()->SetText(L"left alone");
  view_->SetInstallPath(L"D:\\Apps\\Tavrin\\tavrinorvik");
  EXPECT_EQ(EditText(), L"left alone");
}

// The unit only steps up above 1024. 1024 stays "1024.0 B" and 1024*1024 stays "1024.0 KB", while
// 1536/1024 gives "1.5 KB".
TEST_F(CustomeViewTest, SizeTextsOnThePage) {
  const struct {
    int64_t required;
    const char* text;
  } cases[] = {{1024, "1024.0 B"},
               {1536, "1.5 KB"},
               {kKiB * kKiB, "1024.0 KB"},
               {5 * kKiB * kKiB * kKiB, "5.0 GB"},
               {2 * kKiB * kKiB * kKiB * kKiB, "2.0 TB"}};
  int n = 0;
  for (const auto& c : cases) {
    required_ = c.required;
    // A new folder name on each pass is needed because setting an unchanged path does nothing, and
    // the required size would then not be read again.
    view_->SetInstallPath(L"E:\\size" + std::to_wstring(++n));
    EXPECT_EQ(WideToUtf8(Text(CCustomeView::kRequiredId)), c.text);
  }
  // The free text reflects the drive root E:\, so none of the E:\sizeN folders needs to exist.
  EXPECT_EQ(WideToUtf8(Text(CCustomeView::kFreeId)),
            SizeText(static_cast<double>(GetFreeSpace(L"E:\\"))));
}

// The room rule is required < free, strictly. free - 1 passes, while free itself fails.
TEST_F(CustomeViewTest, RoomRuleDisablesInstallAndShowsTheWarning) {
  const int64_t free = GetFreeSpace(L"E:\\");
  ASSERT_GT(free, 0) << "E: is a fixed drive of the test prefix";
  required_ = free - 1;
  view_->SetInstallPath(L"E:\\room");
  EXPECT_TRUE(view_->space_ok());
  EXPECT_EQ(InstallState(), kStateNormal);
  EXPECT_FALSE(WarningShown());
  // Exactly the free space is too little.
  required_ = free;
  view_->SetInstallPath(L"E:\\exact");
  EXPECT_FALSE(view_->space_ok());
  EXPECT_EQ(InstallState(), kStateDisabled);
  EXPECT_TRUE(WarningShown());
  EXPECT_TRUE(testing::SaveScreenshot(host_.window(), L"page2_custom_no_room"));
  // Hovering and clicking the disabled button changes nothing and posts nothing.
  testing::ClickWidget(host_.window(), W(CCustomeView::kInstallId));
  EXPECT_EQ(InstallState(), kStateDisabled);
  EXPECT_TRUE(host_.commands().empty());
  EXPECT_TRUE(log_->events("pConfirmInstall").empty());
  // A CD-ROM drive has no free space for the installer.
  required_ = 0;
  view_->SetInstallPath(L"D:\\Apps");
  EXPECT_EQ(WideToUtf8(Text(CCustomeView::kFreeId)), "0.0 B");
  EXPECT_FALSE(view_->space_ok());
  // Room again: enabled, warning gone.
  view_->SetInstallPath(L"E:\\back");
  EXPECT_EQ(InstallState(), kStateNormal);
  EXPECT_FALSE(WarningShown());
}

// Losing focus commits the typed folder through the same rules as SetInstallPath. The product
// folders are appended, and an invalid name such as one containing '|' brings back the last
// accepted path.
TEST_F(CustomeViewTest, TypedFolderIsTakenWhenTheEditBoxLosesTheFocus) {
  HWND control = view_->edit()->control();
  ::SetFocus(control);
  ::SetWindowTextW(control, L"E:\\Typed");
  // A press anywhere but on the edit box (here the experience box, which does nothing on a press)
  // takes the focus away.
  ::SendMessageW(host_.window(), WM_LBUTTONDOWN, MK_LBUTTON,
                 testing::CentreOf(W(CCustomeView::kExperienceId)));
  testing::Pump();
  EXPECT_EQ(view_->install_path(), L"E:\\Typed\\Tavrin\\tavrinorvik");
  EXPECT_EQ(EditText(), L"E:\\Typed\\Tavrin\\tavrinorvik");
  // An invalid text is put back.
  ::SetFocus(control);
  ::SetWindowTextW(control, L"E:\\bad|name");
  ::SendMessageW(host_.window(), WM_LBUTTONDOWN, MK_LBUTTON,
                 testing::CentreOf(W(CCustomeView::kExperienceId)));
  testing::Pump();
  EXPECT_EQ(view_->install_path(), L"E:\\Typed\\Tavrin\\tavrinorvik");
  EXPECT_EQ(EditText(), L"E:\\Typed\\Tavrin\\tavrinorvik");
}

// Dark pixels (text) in the right half of the edit box as the screen shows it.
int DarkPixelsInRightHalf(HWND control) {
  RECT r{};
  ::GetWindowRect(control, &r);
  const int width = (r.right - r.left) / 2;
  const int height = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so pixels[0] is the top-left pixel.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP surface = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, surface);
  ::BitBlt(memory, 0, 0, width, height, screen, r.left + width, r.top, SRCCOPY);
  ::GdiFlush();
  int dark = 0;
  const auto* pixels = static_cast<const uint32_t*>(bits);
  for (int i = 0; i < width * height; ++i) {
    const uint32_t p = pixels[i];
    // In 32-bit BI_RGB pixels, bits 16-23 hold red, 8-15 green and 0-7 blue; the top byte is not
    // tested.
    if (((p >> 16) & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80)
      ++dark;
  }
  ::SelectObject(memory, old);
  ::DeleteObject(surface);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return dark;
}

// First proves the long text reaches the right half, then checks that shortening it leaves no
// stale glyphs there. A repaint that skipped erasing would leave dark pixels behind.
TEST_F(CustomeViewTest, EditBoxShowsOnlyItsOwnText) {
  HWND control = view_->edit()->control();
  view_->SetInstallPath(L"E:\\a much longer folder name here\\and more");
  // The predicate is never true, so this pumps messages until the 300 limit runs out, letting
  // painting finish.
  testing::PumpUntil([] { return false; }, 300);
  ASSERT_GT(DarkPixelsInRightHalf(control), 0) << "the long text reaches the right half";
  // Shortened by the user: what was there before must not stay on the screen.
  ::SetFocus(control);
  ::SetWindowTextW(control, L"E:\\x");
  testing::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(DarkPixelsInRightHalf(control), 0);
  EXPECT_TRUE(testing::SaveScreenshot(host_.window(), L"page2_custom_short_text"));
}

// Sends the colour message the edit control would send its parent. The page must answer with the
// stock white brush and set dark text on a white background in the given DC.
TEST_F(CustomeViewTest, EditColours) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  const LRESULT brush =
      ::SendMessageW(host_.window(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(view_->edit()->control()));
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), ::GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(::GetTextColor(dc), RGB(0x1A, 0x1A, 0x1A));
  EXPECT_EQ(::GetBkColor(dc), RGB(0xFF, 0xFF, 0xFF));
  ::DeleteDC(dc);
}

// Two clicks turn the plan off and on again, and the checkbox's state and experience() must agree
// after each. The checkbox writes no click log.
TEST_F(CustomeViewTest, ExperienceBoxTogglesThePlan) {
  auto& box = dynamic_cast<CCheckboxResource&>(W(CCustomeView::kExperienceId));
  testing::ClickWidget(host_.window(), box);
  EXPECT_EQ(view_->experience(), 0);
  EXPECT_FALSE(box.checked());
  testing::ClickWidget(host_.window(), box);
  EXPECT_EQ(view_->experience(), 1);
  EXPECT_TRUE(box.checked());
  EXPECT_TRUE(log_->clicks().empty());
}

// With leave_on_command set, Back switches the host to page 1. The native edit box must hide, or
// it would stay drawn over the next page. Back also logs no click.
TEST_F(CustomeViewTest, BackAndInstall) {
  host_.set_leave_on_command(true);
  testing::ClickWidget(host_.window(), W(CCustomeView::kBackId));
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{1});
  EXPECT_FALSE(::IsWindowVisible(view_->edit()->control())) << "hidden over the next page";
  EXPECT_TRUE(log_->clicks().empty());
  // Shown again when the page is back and paints.
  host_.set_view(view_.get());
  ::InvalidateRect(host_.window(), nullptr, FALSE);
  ::UpdateWindow(host_.window());
  testing::Pump();
  EXPECT_TRUE(::IsWindowVisible(view_->edit()->control()));

  testing::ClickWidget(host_.window(), W(CCustomeView::kInstallId));
  EXPECT_EQ(host_.pages(), (std::vector<WPARAM>{1, 3}));
  const auto confirm = log_->events("pConfirmInstall");
  ASSERT_EQ(confirm.size(), 1u);
  EXPECT_EQ(confirm[0].strings.at("confirm_entrance"), "开始安装");
  // The install command is the second one posted. Its events_before equals the current page-event
  // count, so every page event was already logged when it was posted.
  EXPECT_EQ(host_.commands()[1].events_before, testing::PageEvents(*log_).size());
  ASSERT_EQ(log_->clicks().size(), 1u);
  EXPECT_EQ(log_->clicks()[0].window + "/" + log_->clicks()[0].button, "0002/0005");
  EXPECT_FALSE(::IsWindowVisible(view_->edit()->control()));
}

// Escape behaves like Back and Enter like Install, with the same confirm event and single click
// record. Without leave_on_command the page stays current, so both keys reach it.
TEST_F(CustomeViewTest, EscapeGoesBackAndEnterInstalls) {
  testing::PressKey(host_.window(), VK_ESCAPE);
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{1});
  EXPECT_TRUE(log_->clicks().empty());
  testing::PressKey(host_.window(), VK_RETURN);
  EXPECT_EQ(host_.pages(), (std::vector<WPARAM>{1, 3}));
  ASSERT_EQ(log_->events("pConfirmInstall").size(), 1u);
  ASSERT_EQ(log_->clicks().size(), 1u);
  EXPECT_EQ(log_->clicks()[0].window + "/" + log_->clicks()[0].button, "0002/0005");
}

// The folder box takes part in the Tab round: Tab puts the caret into it (its text selected),
// and Tab or Enter typed there leave it with the typed folder taken over, as a click elsewhere
// does.
TEST_F(CustomeViewTest, TabReachesTheFolderBoxAndItsKeysGoBackToThePage) {
  HWND control = view_->edit()->control();
  // focus_index points into the widget table; an index with no widget maps to -1.
  auto focused_id = [&] {
    const IBaseResource* w = view_->widget(view_->focus_index());
    return w ? w->id() : -1;
  };
  bool reached = false;
  // At most one Tab per widget; going past one full round means the edit box is never reached.
  for (size_t i = 0; i < view_->widget_count() && !reached; ++i) {
    testing::PressKey(host_.window(), VK_TAB);
    reached = focused_id() == CCustomeView::kEditId;
  }
  ASSERT_TRUE(reached);
  EXPECT_EQ(::GetFocus(), control);
  // EM_GETSEL packs the selection start in the low word and the end in the high word. 0 to the
  // text length means the whole text is selected.
  const DWORD selection = static_cast<DWORD>(::SendMessageW(control, EM_GETSEL, 0, 0));
  EXPECT_EQ(LOWORD(selection), 0u);
  EXPECT_EQ(HIWORD(selection), static_cast<WORD>(::GetWindowTextLengthW(control)));
  // Typed text, then Tab on the box itself (where the keyboard sends it).
  ::SetWindowTextW(control, L"E:\\Typed");
  ::PostMessageW(control, WM_KEYDOWN, VK_TAB, 1);
  ::PostMessageW(control, WM_CHAR, L'\t', 1);
  testing::Pump();
  EXPECT_NE(::GetFocus(), control);
  EXPECT_NE(focused_id(), CCustomeView::kEditId);
  EXPECT_EQ(view_->install_path(), L"E:\\Typed\\Tavrin\\tavrinorvik");
  EXPECT_EQ(EditText(), L"E:\\Typed\\Tavrin\\tavrinorvik") << "no tab character typed";
  // Enter in the box installs into the folder typed there.
  ::SetFocus(control);
  ::SetWindowTextW(control, L"E:\\Other");
  ::PostMessageW(control, WM_KEYDOWN, VK_RETURN, 1);
  ::PostMessageW(control, WM_CHAR, L'\r', 1);
  testing::Pump();
  EXPECT_EQ(view_->install_path(), L"E:\\Other\\Tavrin\\tavrinorvik");
  // Only page 3 appears because this test's host has posted nothing before. The typed folder is
  // committed before Enter installs.
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{3});
}

// A cancelled pick keeps the path. A picked folder follows the append rule. A pick with no path
// shows an error box and keeps the last accepted path.
TEST_F(CustomeViewTest, FolderPicker) {
  pick_ = {FolderPick::kCancelled, L""};
  testing::ClickWidget(host_.window(), W(CCustomeView::kBrowseId));
  EXPECT_EQ(view_->install_path(), kStart);
  pick_ = {FolderPick::kPicked, L"E:\\Picked"};
  testing::ClickWidget(host_.window(), W(CCustomeView::kBrowseId));
  EXPECT_EQ(view_->install_path(), L"E:\\Picked\\Tavrin\\tavrinorvik");
  // The watcher is created before the click so it records the error box shown during it.
  testing::MessageBoxWatcher boxes;
  pick_ = {FolderPick::kNoPath, L""};
  testing::ClickWidget(host_.window(), W(CCustomeView::kBrowseId));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].caption, L"路径选择错误");
  EXPECT_EQ(boxes.boxes()[0].text, L"请选择正确的安装路径！");
  EXPECT_EQ(view_->install_path(), L"E:\\Picked\\Tavrin\\tavrinorvik");
}

TEST_F(CustomeViewTest, QuitWarningFromTheCustomPage) {
  // The quit dialog is answered automatically with answer 2. The test then waits, up to the 20000
  // limit, until that one answer has been given and the page has dropped its dialog.
  testing::DialogAnswerer answerer({{L"CustomeChildCloseWnd", 2}});
  ::PostMessageW(host_.window(), WM_CLOSE, 0, 0);
  testing::PumpUntil([&] { return answerer.answered() == 1 && view_->quit_dialog() == nullptr; },
                     20000);
  ASSERT_EQ(log_->clicks().size(), 1u);
  EXPECT_EQ(log_->clicks()[0].window + "/" + log_->clicks()[0].button, "0006/0002");
  // That answer leaves the installer running: no cancel event is logged and the host window stays
  // visible.
  EXPECT_TRUE(log_->events("pCancelInstall").empty());
  EXPECT_TRUE(::IsWindowVisible(host_.window()));
}

}  // namespace
}  // namespace tavrin
