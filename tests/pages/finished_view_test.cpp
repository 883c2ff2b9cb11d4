// The finish page: its widget table, "立即体验" starting the product as the user, the close
// button and WM_CLOSE ending the installer without starting anything.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pages/finished_view.h"
#include "tests/pages/page_test_host.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

using testing::ScopedRecordingLogger;
using testing::TestHost;
using testing::TestSkin;

constexpr wchar_t kProduct[] = L"C:\\Program Files\\Tavrin\\tavrinorvik\\tavrinorvik.exe";

class FinishedViewTest : public ::testing::Test {
 protected:
  FinishedViewTest() {
    view_ = std::make_unique<CFinishedView>(host_.window(), skin_.get());
    host_.set_view(view_.get());
    ::ShowWindow(host_.window(), SW_SHOW);
  }
  ~FinishedViewTest() override { host_.set_view(nullptr); }
  void TearDown() override { testing::ExpectCatalogued(*log_); }

  std::vector<std::string> Trace() {
    std::vector<std::string> out;
    for (const auto& e : testing::PageEvents(*log_))
      out.push_back(e.name + "/" + std::to_string(e.property_count()));
    for (const auto& c : log_->clicks())
      out.push_back(c.window + "/" + c.button + "/" + c.extra);
    for (const auto& r : log_->run_as_user())
      out.push_back(r);
    return out;
  }

  ScopedRecordingLogger log_;
  TestSkin skin_;
  TestHost host_{&*log_};
  std::unique_ptr<CFinishedView> view_;
};

TEST_F(FinishedViewTest, WidgetTableAndLayout) {
  const std::vector<std::string> rows = {
      "9/5//v",  "0/0//v",   "9/5//v",
      "10/6//v", "2/1//v/0", "10/6//v",
      "9/5//v",  "1/3//v",   "5/4/恭喜，安装成功/v",
      "10/6//v", "5/4//v",   "10/6//v",
      "9/5//v",  "10/6//v",  "2/2/立即体验/v/0",
      "10/6//v",
  };
  EXPECT_EQ(testing::WidgetRows(*view_), rows);
  // The sub-line is listed after the root's gap but sits under the headline in the logo column.
  const WidgetRect& headline = view_->widget(8)->rect();
  const WidgetRect& subline = view_->widget(10)->rect();
  EXPECT_EQ(subline.top, headline.bottom);
  EXPECT_NEAR(subline.bottom, view_->widget(6)->rect().bottom, 1);
  EXPECT_TRUE(testing::PageEvents(*log_).empty()) << "the page reports nothing when built";
  EXPECT_TRUE(testing::SaveScreenshot(host_.window(), L"page4_finished"));
}

// Every styled widget's four styles against the page's table; unlisted fields keep the defaults.
TEST_F(FinishedViewTest, WidgetStylesFollowTheTable) {
  using testing::AllStates;
  using testing::PerState;
  using testing::StyleOf;
  const std::string def = testing::DefaultStyle();
  constexpr uint32_t kClear = 0x00FFFFFF;
  constexpr uint32_t kGreyBorder = 0xFFC0C0C0;  // the field default
  const std::string close = StyleOf(0xFF000000, kClear, kClear, 16);
  const auto red = [](uint32_t fill) {
    return StyleOf(0xFFFFFFFF, fill, kGreyBorder, 16, false, kAlignCenter, kAlignCenter);
  };
  const std::vector<std::string> rows = {
      PerState(1, 0, StyleOf(0xFF000000, 0xFFFFFFFF, 0xFFFAFAFA, 16), def, def, def),
      PerState(4, 1, close, close, close, def),
      AllStates(7, 3, def),
      PerState(8, 4, StyleOf(0xFF1A1A1A, kClear, kGreyBorder, 24, false, kAlignCenter), def, def,
               def),
      PerState(10, 4, StyleOf(0xFF666666, kClear, kGreyBorder, 16, false, kAlignCenter), def, def,
               def),
      PerState(14, 2, red(0xFFFA3C3C), red(0xFFFF5454), red(0xFFF32E2E), red(0xFFF59696)),
  };
  EXPECT_EQ(testing::StyleRows(*view_), rows);
}

// Each way to press a button of the page: a click, or its key (Enter for the button that starts
// the product, Escape for the close button), which reports and ends exactly as the click does.
struct FinishPress {
  const char* name;
  int32_t button;  // clicked when `key` is 0
  WPARAM key;
  std::vector<std::string> trace;
};

const std::vector<std::string> kTryTrace = {
    "pImmediateUse/0", "0004/0002/",
    "open C:\\Program Files\\Tavrin\\tavrinorvik\\tavrinorvik.exe"};
const std::vector<std::string> kCloseTrace = {"pCloseStartPage/0", "0004/0001/"};

class FinishedViewPressTest : public FinishedViewTest,
                              public ::testing::WithParamInterface<FinishPress> {};

TEST_P(FinishedViewPressTest, EndsTheWayOfItsButton) {
  const FinishPress& press = GetParam();
  view_->SetLaunchTarget(kProduct);
  const bool quit =
      press.key ? testing::PressKey(host_.window(), press.key)
                : testing::ClickWidget(host_.window(), *view_->FindWidget(press.button));
  EXPECT_TRUE(quit);
  EXPECT_EQ(Trace(), press.trace);
  EXPECT_FALSE(::IsWindowVisible(host_.window()));
  // A second click queued behind the first reports nothing more.
  EXPECT_FALSE(testing::ClickWidget(host_.window(), *view_->FindWidget(CFinishedView::kTryId)));
  EXPECT_EQ(Trace().size(), press.trace.size());
}

INSTANTIATE_TEST_SUITE_P(
    ClicksAndKeys,
    FinishedViewPressTest,
    ::testing::Values(FinishPress{"ClickTry", CFinishedView::kTryId, 0, kTryTrace},
                      FinishPress{"Enter", 0, VK_RETURN, kTryTrace},
                      FinishPress{"ClickClose", CFinishedView::kCloseId, 0, kCloseTrace},
                      FinishPress{"Escape", 0, VK_ESCAPE, kCloseTrace}),
    [](const ::testing::TestParamInfo<FinishPress>& info) { return info.param.name; });

TEST_F(FinishedViewTest, EmptyTargetStillEnds) {
  EXPECT_TRUE(testing::ClickWidget(host_.window(), *view_->FindWidget(CFinishedView::kTryId)));
  EXPECT_EQ(log_->events("pImmediateUse").size(), 1u);
}

TEST_F(FinishedViewTest, WmCloseEndsWithoutAQuestion) {
  view_->SetLaunchTarget(kProduct);
  ::PostMessageW(host_.window(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(testing::Pump());
  EXPECT_FALSE(::IsWindow(host_.window())) << "the default procedure destroys the window";
  EXPECT_TRUE(log_->run_as_user().empty());
  EXPECT_TRUE(testing::PageEvents(*log_).empty());
}

}  // namespace
}  // namespace tavrin
