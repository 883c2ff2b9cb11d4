// The start page: its widget table, the agreement box with the hint and the disabled buttons,
// the room flag, the clicks with their records and page commands, the agreement address and the
// quit warning.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pages/begin_view.h"
#include "pages/shell_open.h"
#include "tests/pages/page_test_host.h"
#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/image_resource.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

using testing::ScopedRecordingLogger;
using testing::TestHost;
using testing::TestSkin;

class BeginViewTest : public ::testing::Test {
 protected:
  BeginViewTest() {
    SetShellOpenForTesting([this](const std::wstring& target) {
      opened_.push_back(target);
      return true;
    });
    view_ = std::make_unique<CBeginView>(host_.window(), skin_.get(), /*reinstall=*/false);
    host_.set_view(view_.get());
    ::ShowWindow(host_.window(), SW_SHOW);
  }
  void TearDown() override { testing::ExpectCatalogued(*log_); }
  ~BeginViewTest() override {
    host_.set_view(nullptr);
    SetShellOpenForTesting(nullptr);
  }

  IBaseResource& W(int32_t id) { return *view_->FindWidget(id); }
  int32_t State(int32_t id) { return W(id).state(); }
  bool Checked() {
    return dynamic_cast<CCheckboxResource&>(W(CBeginView::kAgreementBoxId)).checked();
  }
  bool HintShown() { return W(CBeginView::kHintId).visible(); }
  // Clicks the agreement box as the user does (a press does nothing on a check box).
  void ToggleAgreement() { testing::ClickWidget(host_.window(), W(CBeginView::kAgreementBoxId)); }
  std::vector<std::string> ClickCodes() {
    std::vector<std::string> out;
    for (const auto& c : log_->clicks())
      out.push_back(c.window + "/" + c.button);
    return out;
  }

  ScopedRecordingLogger log_;
  TestSkin skin_;
  TestHost host_{&*log_};
  std::unique_ptr<CBeginView> view_;
  std::vector<std::wstring> opened_;
};

TEST_F(BeginViewTest, WidgetTableLayoutAndReport) {
  const std::vector<std::string> rows = {
      "9/9//v",
      "0/0//v",
      "9/9//v",
      "10/10//v",
      "2/2//v/0",
      "10/10//v",
      "9/9//v",
      "1/1//v",
      "5/8/Tavrin Orvik/v",
      "5/8//v",
      "9/9//v",
      "10/10//v",
      "2/3/立即安装/v/0",
      "10/10//v",
      "10/10//v",
      "9/9//v",
      "3/6/我已阅读并同意/v/checked",
      "2/5/用户使用协议/v/0",
      "5/7/（勾选已阅读用户协议后才能安装）/h",
      "2/4/自定义安装/v/0",
  };
  EXPECT_EQ(testing::WidgetRows(*view_), rows);
  // 352 pixels of height for a weight sum of 87 at 600 by 400.
  EXPECT_NEAR(view_->widget(2)->rect().height(), 16, 1);   // title row
  EXPECT_NEAR(view_->widget(6)->rect().height(), 170, 1);  // logo column
  EXPECT_NEAR(view_->widget(10)->rect().height(), 65, 1);  // button row
  EXPECT_NEAR(view_->widget(15)->rect().height(), 24, 1);  // agreement row, top margin 10
  EXPECT_NEAR(view_->widget(16)->rect().height(), 14, 1);  // its check box
  const WidgetRect& install = W(CBeginView::kInstallId).rect();
  EXPECT_NEAR(static_cast<double>(install.width()) / install.height(), 3.5, 0.1);
  auto& logo = dynamic_cast<CImageResource&>(W(CBeginView::kLogoId));
  EXPECT_EQ(logo.picture(), skin_.get()->GetImage(L"logo.png"));
  auto& red = dynamic_cast<CButtonResource&>(W(CBeginView::kInstallId));
  EXPECT_EQ(red.styles()[kStateDisabled].fill_color, 0xFFF59696u);
  EXPECT_EQ(red.styles()[kStateNormal].fill_color, 0xFFFA3C3Cu);

  const auto events = testing::PageEvents(*log_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "vInstallPage");
  EXPECT_EQ(events[0].bools.at("is_reinstall"), false);
  EXPECT_EQ(events[0].strings.at("windows_name"), "立即安装");
  EXPECT_TRUE(testing::SaveScreenshot(host_.window(), L"page1_begin"));
}

// Every styled widget's four styles: what the page lists, and the field defaults for the rest
// (so the links are left-aligned unless the page says otherwise).
TEST_F(BeginViewTest, WidgetStylesFollowTheTable) {
  using testing::AllStates;
  using testing::PerState;
  using testing::StyleOf;
  const std::string def = testing::DefaultStyle();
  constexpr uint32_t kClear = 0x00FFFFFF;
  constexpr uint32_t kGreyBorder = 0xFFC0C0C0;  // the field default
  const std::string link_normal = StyleOf(0xFF4D4D4D, kClear, kGreyBorder, 14, true);
  const std::string link_active = StyleOf(0xFF333333, kClear, kGreyBorder, 14, true);
  const std::string custom_normal =
      StyleOf(0xFF4D4D4D, kClear, kGreyBorder, 14, false, kAlignFar);
  const std::string custom_active =
      StyleOf(0xFF333333, kClear, kGreyBorder, 14, false, kAlignFar);
  const std::string close = StyleOf(0xFF000000, kClear, kClear, 16);
  const auto red = [](uint32_t fill) {
    return StyleOf(0xFFFFFFFF, fill, kGreyBorder, 16, false, kAlignCenter, kAlignCenter);
  };
  const std::vector<std::string> rows = {
      PerState(1, 0, StyleOf(0xFF000000, 0xFFFFFFFF, 0xFFFAFAFA, 16), def, def, def),
      PerState(4, 2, close, close, close, def),
      AllStates(7, 1, def),
      PerState(8, 8, StyleOf(0xFF1A1A1A, kClear, kGreyBorder, 24, false, kAlignCenter), def, def,
               def),
      PerState(9, 8, StyleOf(0xFFFF4D4F, kClear, kGreyBorder, 14, false, kAlignCenter), def, def,
               def),
      PerState(12, 3, red(0xFFFA3C3C), red(0xFFFF5454), red(0xFFF32E2E), red(0xFFF59696)),
      PerState(16, 6, StyleOf(0xFF4D4D4D, kClear, kClear, 14), StyleOf(0xFF333333, kClear, kClear, 14),
               StyleOf(0xFF333333, kClear, kClear, 14), def),
      PerState(17, 5, link_normal, link_active, link_active,
               StyleOf(0xFF4D4D4D, kClear, kGreyBorder, 14)),
      PerState(18, 7, StyleOf(0xFFFF4D4F, kClear, kGreyBorder, 12), def, def, def),
      PerState(19, 4, custom_normal, custom_active, custom_active, custom_normal),
  };
  EXPECT_EQ(testing::StyleRows(*view_), rows);
}

// The agreement row's captions share one line: the check box's and the custom link's text
// (drawn as paths) sit at the height of the underlined agreement link (drawn as a string).
TEST_F(BeginViewTest, AgreementRowCaptionsShareOneLine) {
  ::ShowWindow(host_.window(), SW_SHOWNORMAL);
  ::InvalidateRect(host_.window(), nullptr, FALSE);
  ::UpdateWindow(host_.window());
  testing::Pump();
  HDC window_dc = ::GetDC(host_.window());
  // The first row (from the top) that holds a pixel close to the caption colour, within the
  // horizontal span of a widget's text.
  const auto top_ink = [&](const IBaseResource& w, int32_t from_x, int32_t to_x) {
    const WidgetRect& r = w.rect();
    for (int32_t y = r.top - 10; y < r.bottom + 10; ++y) {
      for (int32_t x = from_x; x < to_x; ++x) {
        const COLORREF c = ::GetPixel(window_dc, x, y);
        if (c != CLR_INVALID && GetRValue(c) < 0x90 && GetGValue(c) < 0x90 && GetBValue(c) < 0x90)
          return y;
      }
    }
    return -1000;
  };
  const IBaseResource& box = W(CBeginView::kAgreementBoxId);
  const IBaseResource& link = W(CBeginView::kAgreementLinkId);
  const IBaseResource& custom = W(CBeginView::kCustomId);
  // The box's caption lies right of its picture; the custom link's left of its picture.
  const int32_t box_text = top_ink(box, box.rect().left + box.rect().height() + 4, box.rect().right);
  const int32_t link_text = top_ink(link, link.rect().left, link.rect().right);
  const int32_t custom_text =
      top_ink(custom, custom.rect().left, custom.rect().right - custom.rect().height());
  ::ReleaseDC(host_.window(), window_dc);
  ASSERT_GT(link_text, -1000) << "no link text drawn";
  EXPECT_NEAR(box_text, link_text, 1);
  EXPECT_NEAR(custom_text, link_text, 1);
}

TEST_F(BeginViewTest, AgreementUntickAndTickWithRoom) {
  EXPECT_TRUE(Checked());
  EXPECT_FALSE(HintShown());
  ToggleAgreement();
  EXPECT_FALSE(Checked());
  EXPECT_FALSE(view_->agreed());
  EXPECT_TRUE(HintShown());
  EXPECT_EQ(State(CBeginView::kInstallId), kStateDisabled);
  EXPECT_EQ(State(CBeginView::kCustomId), kStateDisabled);
  EXPECT_TRUE(testing::SaveScreenshot(host_.window(), L"page1_begin_unticked"));
  // Hovering the disabled buttons changes nothing.
  ::SendMessageW(host_.window(), WM_MOUSEMOVE, 0, testing::CentreOf(W(CBeginView::kInstallId)));
  EXPECT_EQ(State(CBeginView::kInstallId), kStateDisabled);
  ToggleAgreement();
  EXPECT_TRUE(Checked());
  EXPECT_FALSE(HintShown());
  EXPECT_EQ(State(CBeginView::kInstallId), kStateNormal);
  EXPECT_EQ(State(CBeginView::kCustomId), kStateNormal);
  EXPECT_EQ(ClickCodes(), (std::vector<std::string>{"0001/0003", "0001/0003"}));
  EXPECT_TRUE(host_.commands().empty());
}

TEST_F(BeginViewTest, WithoutRoomTheInstallButtonStaysDisabled) {
  view_->SetSpaceOk(false);
  EXPECT_EQ(State(CBeginView::kInstallId), kStateDisabled);
  EXPECT_EQ(State(CBeginView::kCustomId), kStateNormal) << "only the install button";
  ToggleAgreement();
  EXPECT_EQ(State(CBeginView::kInstallId), kStateDisabled);
  EXPECT_EQ(State(CBeginView::kCustomId), kStateDisabled);
  ToggleAgreement();
  EXPECT_EQ(State(CBeginView::kInstallId), kStateDisabled);
  EXPECT_EQ(State(CBeginView::kCustomId), kStateNormal);
  // Room again (the main window found it on coming back): enabled.
  view_->SetSpaceOk(true);
  EXPECT_EQ(State(CBeginView::kInstallId), kStateNormal);
  // Room while the agreement is unticked does not enable the button.
  ToggleAgreement();
  view_->SetSpaceOk(false);
  view_->SetSpaceOk(true);
  EXPECT_EQ(State(CBeginView::kInstallId), kStateDisabled);
}

TEST_F(BeginViewTest, DisabledButtonsPostAndRecordNothing) {
  ToggleAgreement();
  const size_t clicks = log_->clicks().size();
  const size_t events = testing::PageEvents(*log_).size();
  for (int32_t id : {CBeginView::kInstallId, CBeginView::kCustomId})
    testing::ClickWidget(host_.window(), W(id));
  EXPECT_TRUE(host_.commands().empty());
  EXPECT_EQ(log_->clicks().size(), clicks);
  EXPECT_EQ(testing::PageEvents(*log_).size(), events);
  // The same for a missing room with the agreement ticked.
  ToggleAgreement();
  view_->SetSpaceOk(false);
  testing::ClickWidget(host_.window(), W(CBeginView::kInstallId));
  EXPECT_TRUE(host_.commands().empty());
  EXPECT_EQ(log_->events("pConfirmInstall").size(), 0u);
}

TEST_F(BeginViewTest, InstallReportsBeforeThePageCommand) {
  testing::ClickWidget(host_.window(), W(CBeginView::kInstallId));
  ASSERT_EQ(host_.pages(), std::vector<WPARAM>{3});
  const auto events = testing::PageEvents(*log_);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "pConfirmInstall");
  EXPECT_EQ(events[1].strings.at("confirm_entrance"), "立即安装");
  EXPECT_EQ(events[1].property_count(), 1u);
  EXPECT_EQ(host_.commands()[0].events_before, 2u) << "the event is sent before the command";
  EXPECT_EQ(ClickCodes(), std::vector<std::string>{"0001/0002"});
}

// Enter goes the way of a click on the install button, and only while that button takes clicks.
TEST_F(BeginViewTest, EnterInstallsWhileTheButtonTakesClicks) {
  testing::PressKey(host_.window(), VK_RETURN, /*repeat=*/true);  // a held key presses once
  testing::PressKey(host_.window(), VK_SPACE);                    // no button of its own
  ToggleAgreement();                                              // unticked: disabled
  testing::PressKey(host_.window(), VK_RETURN);
  EXPECT_TRUE(host_.commands().empty());
  EXPECT_TRUE(log_->events("pConfirmInstall").empty());
  ToggleAgreement();
  const size_t clicks = log_->clicks().size();
  testing::PressKey(host_.window(), VK_RETURN);
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{3});
  EXPECT_EQ(log_->events("pConfirmInstall").size(), 1u);
  ASSERT_EQ(log_->clicks().size(), clicks + 1);
  EXPECT_EQ(ClickCodes().back(), "0001/0002");
}

// Tab walks the buttons and the check box that take clicks, in list order and round; Shift+Tab
// walks back; Space and Enter press the focused widget as a click does.
TEST_F(BeginViewTest, TabMovesTheFocusAndSpaceOrEnterPressesIt) {
  auto focused = [&] {
    const IBaseResource* w = view_->widget(view_->focus_index());
    return w ? w->id() : -1;
  };
  auto tab = [&](bool backwards) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_SHIFT] = backwards ? 0x80 : 0;
    ::SetKeyboardState(keys);
    testing::PressKey(host_.window(), VK_TAB);
    keys[VK_SHIFT] = 0;
    ::SetKeyboardState(keys);
    return focused();
  };
  EXPECT_EQ(focused(), -1) << "no focus before the first Tab";
  std::vector<int32_t> forward;
  for (int i = 0; i < 6; ++i)
    forward.push_back(tab(false));
  EXPECT_EQ(forward, (std::vector<int32_t>{CBeginView::kCloseId, CBeginView::kInstallId,
                                           CBeginView::kAgreementBoxId,
                                           CBeginView::kAgreementLinkId, CBeginView::kCustomId,
                                           CBeginView::kCloseId}));
  EXPECT_EQ(tab(true), CBeginView::kCustomId);
  EXPECT_EQ(tab(true), CBeginView::kAgreementLinkId);
  EXPECT_EQ(tab(true), CBeginView::kAgreementBoxId);
  // Space on the agreement box unticks it as a click does; the disabled buttons drop out of the
  // round, and Enter then presses the focused widget, not the install button.
  testing::PressKey(host_.window(), VK_SPACE);
  EXPECT_FALSE(Checked());
  EXPECT_TRUE(HintShown());
  EXPECT_EQ(tab(true), CBeginView::kCloseId);
  EXPECT_EQ(tab(false), CBeginView::kAgreementBoxId);
  testing::PressKey(host_.window(), VK_RETURN);
  EXPECT_TRUE(Checked());
  EXPECT_TRUE(host_.commands().empty());
  EXPECT_EQ(tab(true), CBeginView::kInstallId);
  testing::PressKey(host_.window(), VK_SPACE);
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{3});
  EXPECT_EQ(ClickCodes().back(), "0001/0002");
}

// The focus shows as a dotted frame just outside the focused widget, and changes nothing else.
TEST_F(BeginViewTest, FocusFrameSurroundsTheFocusedWidgetOnly) {
  RECT client{};
  ::GetClientRect(host_.window(), &client);
  const int width = client.right;
  const int height = client.bottom;
  auto render = [&] {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: row y starts at y * width
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP surface = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(dc, surface);
    view_->DrawWidgets(dc);
    ::GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> copy(pixels, pixels + static_cast<size_t>(width) * height);
    ::SelectObject(dc, old);
    ::DeleteObject(surface);
    ::DeleteDC(dc);
    return copy;
  };
  const std::vector<uint32_t> before = render();
  testing::PressKey(host_.window(), VK_TAB);
  testing::PressKey(host_.window(), VK_TAB);  // the install button, well inside the page
  const std::vector<uint32_t> after = render();
  ASSERT_EQ(view_->widget(view_->focus_index())->id(), CBeginView::kInstallId);
  const WidgetRect r = W(CBeginView::kInstallId).rect();
  const int left = r.left - 2, top = r.top - 2, right = r.right + 1, bottom = r.bottom + 1;
  size_t changed = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(y) * width + x;
      if (before[at] == after[at])
        continue;
      ++changed;
      const bool on_frame = x >= left && x <= right && y >= top && y <= bottom &&
                            (x == left || x == right || y == top || y == bottom);
      ASSERT_TRUE(on_frame) << "pixel " << x << "," << y << " changed off the frame";
    }
  }
  // A dotted line: about every other pixel of the frame's outline.
  EXPECT_GT(changed, static_cast<size_t>((right - left + bottom - top) / 2));
}

TEST_F(BeginViewTest, EscapeIsTheCloseButton) {
  testing::DialogAnswerer answerer({{L"BeginChildCloseWnd", 2}});
  testing::PressKey(host_.window(), VK_ESCAPE);
  testing::PumpUntil([&] { return answerer.answered() == 1 && view_->quit_dialog() == nullptr; },
                     20000);
  EXPECT_EQ(ClickCodes(), (std::vector<std::string>{"0001/0001", "0005/0002"}));
  EXPECT_TRUE(::IsWindowVisible(host_.window()));
}

TEST_F(BeginViewTest, CustomLinkAndAgreementLink) {
  testing::ClickWidget(host_.window(), W(CBeginView::kCustomId));
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{2});
  log_->set_mid("0a1b2c3d");
  testing::ClickWidget(host_.window(), W(CBeginView::kAgreementLinkId));
  EXPECT_EQ(opened_,
            std::vector<std::wstring>{L"https://127.20.0.7/soft-b30-user-agreement?_mid=0a1b2c3d"});
  EXPECT_EQ(ClickCodes(), (std::vector<std::string>{"0001/0005", "0001/0004"}));
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{2}) << "the link posts no command";
}

TEST_F(BeginViewTest, LogoAndTextsPostNoClick) {
  for (int32_t index : {7, 8, 9}) {  // logo, product name, message line
    ::PostMessageW(host_.window(), WM_LBUTTONUP, 0, testing::CentreOf(*view_->widget(index)));
    MSG msg{};
    bool posted = false;
    while (::PeekMessageW(&msg, host_.window(), 0, 0, PM_REMOVE)) {
      if (msg.message == WM_WIDGET_CLICK)
        posted = true;
      ::DispatchMessageW(&msg);
    }
    EXPECT_EQ(posted, index != 7) << index;  // only the logo never posts a click
  }
  EXPECT_TRUE(log_->clicks().empty());
  EXPECT_TRUE(host_.commands().empty());
}

TEST_F(BeginViewTest, QuitWarningConfirmedEndsTheInstaller) {
  testing::DialogAnswerer answerer({{L"BeginChildCloseWnd", 1}});
  bool quit = false;
  ::PostMessageW(host_.window(), WM_CLOSE, 0, 0);
  testing::PumpUntil([&] { return answerer.answered() == 1 && view_->quit_dialog() == nullptr; },
                     20000, &quit);
  if (testing::Pump())
    quit = true;
  EXPECT_TRUE(quit) << "the main loop is asked to end";
  EXPECT_EQ(answerer.answered(), 1u);
  const auto cancel = log_->events("pCancelInstall");
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_EQ(cancel[0].bools.at("is_reinstall"), false);
  EXPECT_EQ(cancel[0].strings.at("windows_name"), "立即安装");
  EXPECT_EQ(ClickCodes(), std::vector<std::string>{"0005/0001"});
  EXPECT_FALSE(::IsWindowVisible(host_.window()));
}

TEST_F(BeginViewTest, QuitWarningCancelledKeepsThePage) {
  testing::DialogAnswerer answerer({{L"BeginChildCloseWnd", 2}});
  testing::ClickWidget(host_.window(), W(CBeginView::kCloseId));
  testing::PumpUntil([&] { return answerer.answered() == 1 && view_->quit_dialog() == nullptr; },
                     20000);
  EXPECT_EQ(ClickCodes(), (std::vector<std::string>{"0001/0001", "0005/0002"}));
  EXPECT_TRUE(log_->events("pCancelInstall").empty());
  EXPECT_TRUE(::IsWindowVisible(host_.window()));
  EXPECT_TRUE(Checked());
}

TEST(BeginViewScaled, GrowsWithTheDisplayScaling) {
  ScopedRecordingLogger log;
  TestSkin skin;
  TestHost host(&*log, 600, 400, 1.5);
  CBeginView view(host.window(), skin.get(), false);
  host.set_view(&view);
  RECT client{};
  ::GetClientRect(host.window(), &client);
  EXPECT_EQ(client.right, 900);
  EXPECT_EQ(client.bottom, 600);
  // Margins and weights scale together: 528 pixels of height for a weight sum of 87.
  EXPECT_NEAR(view.widget(2)->rect().height(), 24, 1);
  EXPECT_NEAR(view.widget(6)->rect().height(), 255, 1);
  EXPECT_EQ(view.widget(0)->rect().left + 30, view.widget(2)->rect().left);
  EXPECT_TRUE(testing::SaveScreenshot(host.window(), L"page1_begin_150"));
  host.set_view(nullptr);
}

}  // namespace
}  // namespace tavrin
