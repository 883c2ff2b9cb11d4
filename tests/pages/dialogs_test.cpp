// The question dialogs (quit warning, try-again box, final download and install reminders) and
// the reinstall reminder page: their widget tables, their answers and click records, and how
// they end their creator's nested loop.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pages/download_reminder_window.h"
#include "pages/error_window.h"
#include "pages/install_reminder_window.h"
#include "pages/reminder_view.h"
#include "pages/shell_open.h"
#include "pages/warn_window.h"
#include "tests/pages/page_test_host.h"
#include "ui/button_resource.h"
#include "ui/image_resource.h"
#include "ui/modal_dialog.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

using testing::RecordedClick;
using testing::RecordingLogger;
using testing::ScopedRecordingLogger;
using testing::TestHost;
using testing::TestSkin;

// Picks the dialog class that MakeBox builds. SCOPED_TRACE prints its position as an integer:
// kWarn 0, kError 1, kDownloadReminder 2, kInstallReminder 3.
enum class Box { kWarn, kError, kDownloadReminder, kInstallReminder };

// The quit warning's table; the other boxes differ as the next function says.
std::vector<std::string> WarnRows() {
  // Rows are in widget-index order, so a row's position is the index that widget(i) and the style
  // rows use. The close button is at 5, the icon at 9, the heading at 11, the message at 15, and
  // the two answer buttons at 18 and 20, for 21 rows in all.
  return {
      "9/6//v",
      "0/0//v",
      "9/6//v",
      "0/0//v",
      "5/4/Tavrin Orvik/v",
      "2/3//v/0",
      "9/6//v",
      "9/6//v",
      "9/6//v",
      "1/5//v",
      "10/7//v",
      "5/4/确定要取消安装吗？/v",
      "9/6//v",
      "10/7//v",
      "10/7//v",
      "5/4/安装尚未开始，关闭窗口会取消安装，点击“取消”后继续安装。/v",
      "9/6//v",
      "10/7//v",
      "2/1/确认/v/0",
      "10/7//v",
      "2/2/取消/v/0",
  };
}

// The four texts that RowsWithoutClose writes into the heading, message and answer-button rows.
// The pointers are read only while that call builds its strings.
struct BoxTexts {
  const char* heading;
  const char* message;
  const char* button1;
  const char* button2;
};

// Without a close button, with icon identifier 3 and the box's own texts.
std::vector<std::string> RowsWithoutClose(const BoxTexts& texts) {
  // Starts from the warning table so that only the differences need to be written out.
  std::vector<std::string> rows = WarnRows();
  // Erasing index 5 moves every later row down by one, so the indices below are the warning's
  // minus one. For example, the icon goes from 9 to 8, the message from 15 to 14 and the second
  // button from 20 to 19.
  rows.erase(rows.begin() + 5);  // the close button
  rows[8] = "1/3//v";
  rows[10] = std::string("5/4/") + texts.heading + "/v";
  rows[14] = std::string("5/4/") + texts.message + "/v";
  // Button rows keep the extra trailing "/0" field that the text rows lack.
  rows[17] = std::string("2/1/") + texts.button1 + "/v/0";
  rows[19] = std::string("2/2/") + texts.button2 + "/v/0";
  return rows;
}

// Each box gets the owner window, the skin and its own window name. The switch covers every Box
// value, so the final nullptr is reached only for a value outside the enum.
std::unique_ptr<CDialogWindow> MakeBox(Box box, HWND owner, IResourceMgr* skin) {
  switch (box) {
    case Box::kWarn:
      return std::make_unique<WarnWindow>(owner, skin, L"BeginChildCloseWnd");
    case Box::kError:
      return std::make_unique<ErrorWindow>(owner, skin, L"ProgressChildCloseWnd");
    case Box::kDownloadReminder:
      return std::make_unique<DownloadReminderWindow>(owner, skin, L"ProgressDReminderWnd");
    case Box::kInstallReminder:
      return std::make_unique<InstallReminderWindow>(owner, skin, L"ProgressIReminderWnd");
  }
  return nullptr;
}

// log_ is declared first, so it is built before host_ (which is given its address) and destroyed
// after it.
class DialogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Clears any shell replacement a test installed, so that later tests use the real routine
    // again.
    SetShellOpenForTesting(nullptr);
    testing::ExpectCatalogued(*log_);
  }

  ScopedRecordingLogger log_;
  TestSkin skin_;
  TestHost host_{&*log_};
};

TEST_F(DialogTest, WidgetTablesMatchTheBoxes) {
  const struct {
    Box box;
    std::vector<std::string> rows;
    const wchar_t* icon;
    uint32_t title_border;
  } cases[] = {
      {Box::kWarn, WarnRows(), L"inquire_icon.png", 0x00FFFFFF},
      {Box::kError,
       RowsWithoutClose({"网络异常", "检测到网络异常，必要组件无法加载，请检查网络后重试。",
                         "立即重试", "稍后重试"}),
       L"error_icon.png", 0xFFFAFAFA},
      {Box::kDownloadReminder,
       RowsWithoutClose(
           {"网络异常",
            "您的网络环境存在网络异常，需要手动下载软件必要组件，请点击“确认”开始下载。", "确认",
            "取消"}),
       L"error_icon.png", 0x00FFFFFF},
      {Box::kInstallReminder,
       RowsWithoutClose({"配置环境异常",
                         "检测到配置环境存在一些问题，不过不用担心，已为您准备好安装包可供安装，"
                         "是否确认手动安装？",
                         "确认", "取消"}),
       L"error_icon.png", 0x00FFFFFF},
  };
  for (const auto& c : cases) {
    // Failures in the loop then name the box by its enum number.
    SCOPED_TRACE(static_cast<int>(c.box));
    auto dialog = MakeBox(c.box, host_.window(), skin_.get());
    IBaseView& view = *dialog->base_view();
    EXPECT_EQ(testing::WidgetRows(view), c.rows);
    EXPECT_EQ(view.kind(), IBaseView::Kind::kDialog);
    RECT client{};
    ::GetClientRect(dialog->window(), &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 200);
    // Only the warning has 21 rows, because it keeps its close button; its icon is therefore at 9,
    // and the 20-row boxes have it at 8.
    auto* icon = dynamic_cast<CImageResource*>(view.widget(c.rows.size() == 21 ? 9 : 8));
    ASSERT_NE(icon, nullptr);
    // Compares picture handles, so the icon must be the very image the skin returns for that file
    // name.
    EXPECT_EQ(icon->picture(), skin_.get()->GetImage(c.icon));
    // Widget 1 is the box's background and widget 3 its title bar; the same indices hold with or
    // without a close button, since both come before it.
    auto* background = dynamic_cast<CImageResource*>(view.widget(1));
    EXPECT_EQ(background->styles()[0].corner_radius, 4);
    EXPECT_EQ(background->styles()[0].fill_color, 0xFFFFFFFFu);
    auto* bar = dynamic_cast<CImageResource*>(view.widget(3));
    EXPECT_EQ(bar->styles()[0].fill_color, 0xFFF9F9F9u);
    // The error box has an opaque light border on its title bar; the others use the transparent
    // kClear value.
    EXPECT_EQ(bar->styles()[0].border_color, c.title_border);
    // Every widget lies in the box; the title row is 3/20 of it.
    for (size_t i = 0; i < view.widget_count(); ++i) {
      // The index is streamed on failure so the widget outside the 400 by 200 box can be found.
      const WidgetRect& r = view.widget(static_cast<int32_t>(i))->rect();
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 400 && r.bottom <= 200) << i;
    }
    // 3/20 of the 200-pixel height is 30.
    EXPECT_EQ(view.widget(2)->rect().height(), 30);
    // The answer buttons keep their 38 by 15 shape.
    const WidgetRect& first = view.FindWidget(1)->rect();
    EXPECT_NEAR(static_cast<double>(first.width()) / first.height(), 38.0 / 15.0, 0.1);
  }
}

// The styles a box shows: the normal style of every styled widget and, for buttons, the hover
// and pressed ones ("<index>/<id>: n <style>[ | h <style> | p <style>]").
std::vector<std::string> ShownStyleRows(const IBaseView& view) {
  // Turns StyleRows' output into the states a user can see. An "all X" row becomes "n X", plus "|
  // h X | p X" for buttons. Otherwise the disabled part is dropped, and for non-buttons the hover
  // and pressed parts too.
  std::vector<std::string> rows;
  for (const std::string& row : testing::StyleRows(view)) {
    const size_t colon = row.find(": ");
    // head keeps "index/id: " with its trailing space, so rows can be rebuilt by appending.
    std::string head = row.substr(0, colon + 2);
    std::string rest = row.substr(colon + 2);
    // stoi stops at the first slash, so "17/1: " gives index 17.
    const int32_t index = std::stoi(head);
    const bool button = view.widget(index)->type() == kWidgetButton;
    // rfind from position 0 is a prefix test for "all ".
    if (rest.rfind("all ", 0) == 0) {
      const std::string style = rest.substr(4);
      rows.push_back(head + "n " + style + (button ? " | h " + style + " | p " + style : ""));
      continue;
    }
    const size_t disabled = rest.find(" | d ");
    // When " | d " is absent, find returns npos and substr keeps the whole string.
    rest = rest.substr(0, disabled);
    if (!button)
      rest = rest.substr(0, rest.find(" | h "));
    rows.push_back(head + rest);
  }
  return rows;
}

// The styles of every box against the dialog table: title bar, product name, close button,
// icon, heading, message (top-aligned) and the two answer buttons.
TEST_F(DialogTest, StylesMatchTheDialogTable) {
  using testing::StyleOf;
  const std::string def = testing::DefaultStyle();
  constexpr uint32_t kClear = 0x00FFFFFF;
  constexpr uint32_t kGrey = 0xFFC0C0C0;  // the field default border colour
  const std::string background = StyleOf(0xFF000000, 0xFFFFFFFF, 0xFFFAFAFA, 16);
  // The title bar differs between boxes only in its border colour, so that colour is the
  // parameter.
  const auto title_bar = [](uint32_t border) { return StyleOf(0xFF000000, 0xFFF9F9F9, border, 16); };
  const std::string name = StyleOf(0xFF666666, kClear, kGrey, 14);
  const std::string close = StyleOf(0xFF000000, kClear, kClear, 16);
  const std::string heading = StyleOf(0xFF1A1A1A, kClear, kGrey, 14);
  // Only the message is aligned near on both axes; the other text widgets keep the default
  // alignment.
  const std::string message = StyleOf(0xFF666666, kClear, kGrey, 14, false, kAlignNear, kAlignNear);
  // Grey buttons draw their border in their fill colour; red buttons keep the grey field border
  // and white text.
  const auto grey = [](uint32_t text, uint32_t fill) {
    return StyleOf(text, fill, fill, 14, false, kAlignCenter, kAlignCenter);
  };
  const auto red = [](uint32_t fill) {
    return StyleOf(0xFFFFFFFF, fill, kGrey, 14, false, kAlignCenter, kAlignCenter);
  };
  const auto row = [](size_t index, int32_t id, const std::string& n) {
    return std::to_string(index) + "/" + std::to_string(id) + ": n " + n;
  };
  const auto states = [](size_t index, int32_t id, const std::string& n, const std::string& h,
                         const std::string& p) {
    return std::to_string(index) + "/" + std::to_string(id) + ": n " + n + " | h " + h + " | p " +
           p;
  };
  // With a close button (the warning box) every later index is one higher.
  const auto rows = [&](bool with_close, uint32_t title_border) {
    // k is the shift the close button adds: with it, the icon is at 9, the heading at 11 and the
    // buttons at 18 and 20.
    const size_t k = with_close ? 1 : 0;
    // These three rows come before the close button, so their indices never shift.
    std::vector<std::string> r = {row(1, 0, background), row(3, 0, title_bar(title_border)),
                                  row(4, 4, name)};
    if (with_close)
      r.push_back(states(5, 3, close, close, close));
    // The icon's identifier is 5 in the warning table and 3 in the tables that RowsWithoutClose
    // builds.
    const std::vector<std::string> rest = {
        row(8 + k, with_close ? 5 : 3, def),
        row(10 + k, 4, heading),
        row(14 + k, 4, message),
        states(17 + k, 1, grey(0xFF666666, 0xFFF2F2F2), grey(0xFF474747, 0xFFF2F2F2),
               grey(0xFF474747, 0xFFD8D8D8)),
        states(19 + k, 2, red(0xFFFA3C3C), red(0xFFFF5454), red(0xFFF32E2E)),
    };
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
  };
  // Only the warning has the close button, and only the try-again box has the opaque title border.
  const struct {
    Box box;
    std::vector<std::string> rows;
  } cases[] = {
      {Box::kWarn, rows(true, kClear)},
      {Box::kError, rows(false, 0xFFFAFAFA)},
      {Box::kDownloadReminder, rows(false, kClear)},
      {Box::kInstallReminder, rows(false, kClear)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.box));
    auto dialog = MakeBox(c.box, host_.window(), skin_.get());
    EXPECT_EQ(ShownStyleRows(*dialog->base_view()), c.rows);
  }
}

// Presses and releases the button with `id` of a box; the box posts its click to itself, which
// the nested loop then dispatches.
void PressButton(CDialogWindow& dialog, int32_t id) {
  // Looks the button up by identifier. If it is missing, ASSERT_NE returns from this helper only;
  // the calling test carries on.
  const IBaseResource* button = dialog.base_view()->FindWidget(id);
  ASSERT_NE(button, nullptr);
  // The click lands at the centre of the widget's rectangle, packed as mouse-message coordinates.
  const LPARAM at = testing::CentreOf(*button);
  ::PostMessageW(dialog.window(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(dialog.window(), WM_LBUTTONUP, 0, at);
}

// window/button pairs in clicks are the logger's click records. mode chooses which window code the
// warning and try-again boxes record: mode 1 gives 0005 or 0007, mode 2 gives 0006 or 0008. Button
// 3 of the warning is its close button, which records no click and answers false.
TEST_F(DialogTest, AnswersRecordsAndTheEndOfTheLoop) {
  const struct {
    Box box;
    int32_t mode;
    int32_t button;
    UINT answer;  // the message the creator waits for
    bool answered;
    std::vector<std::string> clicks;  // window/button
    bool hides;
  } cases[] = {
      {Box::kWarn, 1, 1, WM_QUIT_CONFIRMED, true, {"0005/0001"}, true},
      {Box::kWarn, 1, 2, WM_QUIT_CONFIRMED, false, {"0005/0002"}, true},
      {Box::kWarn, 1, 3, WM_QUIT_CONFIRMED, false, {}, true},
      {Box::kWarn, 2, 1, WM_QUIT_CONFIRMED, true, {"0006/0001"}, true},
      {Box::kWarn, 2, 2, WM_QUIT_CONFIRMED, false, {"0006/0002"}, true},
      {Box::kError, 1, 1, WM_RETRY_CONFIRMED, true, {"0007/0001"}, true},
      {Box::kError, 1, 2, WM_RETRY_CONFIRMED, false, {"0007/0002"}, true},
      {Box::kError, 2, 1, WM_RETRY_CONFIRMED, true, {"0008/0001"}, true},
      {Box::kError, 2, 2, WM_RETRY_CONFIRMED, false, {"0008/0002"}, true},
      {Box::kDownloadReminder, 0, 1, 0, false, {"0010/0001"}, false},
      {Box::kDownloadReminder, 0, 2, 0, false, {"0010/0002"}, false},
      {Box::kInstallReminder, 0, 1, 0, false, {"0011/0001"}, false},
      {Box::kInstallReminder, 0, 2, 0, false, {"0011/0002"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.box)) + " mode " + std::to_string(c.mode) +
                 " button " + std::to_string(c.button));
    // The logger is shared by every case, so only the records added after clicks_before belong to
    // this case.
    RecordingLogger& log = *log_;
    const size_t clicks_before = log.clicks().size();
    auto dialog = MakeBox(c.box, host_.window(), skin_.get());
    // Only the warning and try-again views have a mode; the casts leave the reminders untouched.
    if (auto* warn = dynamic_cast<WarnWindow*>(dialog.get()))
      warn->view()->set_mode(c.mode);
    if (auto* error = dynamic_cast<ErrorWindow*>(dialog.get()))
      error->view()->set_mode(c.mode);
    PlaceDialogOverOwner(host_.window(), dialog->window());
    // Showing the box is the job of PlaceDialogOverOwner; nothing else in the test makes it
    // visible.
    EXPECT_TRUE(::IsWindowVisible(dialog->window()));
    PressButton(*dialog, c.button);
    // A second answer queued behind the first changes nothing.
    PressButton(*dialog, c.button);
    // Runs the nested loop until the box ends it. The result is whether answer came back as a yes;
    // with answer 0 (the reminders) every case here expects false.
    const bool answered = RunDialogLoop(dialog->window(), c.answer);
    EXPECT_EQ(answered, c.answered);
    std::vector<std::string> clicks;
    const auto all = log.clicks();
    for (size_t i = clicks_before; i < all.size(); ++i) {
      // Box clicks carry no extra text.
      EXPECT_EQ(all[i].extra, "");
      clicks.push_back(all[i].window + "/" + all[i].button);
    }
    EXPECT_EQ(clicks, c.clicks);
    // Boxes that close themselves are gone; the reminders stay up until their creator ends.
    EXPECT_EQ(dialog->window() == nullptr, c.hides);
    if (!c.hides) {
      EXPECT_TRUE(::IsWindowVisible(dialog->window()));
    }
  }
}

// The keyboard in the boxes: Escape is the close button of the boxes that have one (the quit
// warning); Enter presses nothing until Tab has put the focus on a button, and then, like Space,
// presses that button with the records and answer of its click.
TEST_F(DialogTest, KeyboardAnswersOnlyWhatTheUserChose) {
  // keys are posted in order as WM_KEYDOWN messages. closes decides whether the test runs the
  // nested loop or just pumps messages and checks the box is still shown.
  const struct {
    Box box;
    std::vector<WPARAM> keys;
    UINT answer;
    bool answered;
    std::vector<std::string> clicks;  // window/button
    bool closes;
  } cases[] = {
      {Box::kWarn, {VK_ESCAPE}, WM_QUIT_CONFIRMED, false, {}, true},
      {Box::kWarn, {VK_RETURN}, 0, false, {}, false},
      {Box::kError, {VK_ESCAPE, VK_RETURN, VK_SPACE}, 0, false, {}, false},
      {Box::kInstallReminder, {VK_RETURN}, 0, false, {}, false},
      // The warning's round: close button, 确认, 取消.
      {Box::kWarn, {VK_TAB, VK_TAB, VK_RETURN}, WM_QUIT_CONFIRMED, true, {"0005/0001"}, true},
      {Box::kWarn, {VK_TAB, VK_TAB, VK_TAB, VK_SPACE}, WM_QUIT_CONFIRMED, false, {"0005/0002"},
       true},
      // The try-again box has no close button: 立即重试 first.
      {Box::kError, {VK_TAB, VK_SPACE}, WM_RETRY_CONFIRMED, true, {"0007/0001"}, true},
  };
  for (const auto& c : cases) {
    // Every case lists at least one key, so keys.back() always has an element.
    SCOPED_TRACE(std::to_string(static_cast<int>(c.box)) + " keys " +
                 std::to_string(c.keys.size()) + " last " + std::to_string(c.keys.back()));
    const size_t clicks_before = log_->clicks().size();
    auto dialog = MakeBox(c.box, host_.window(), skin_.get());
    if (auto* error = dynamic_cast<ErrorWindow*>(dialog.get()))
      error->view()->set_mode(1);
    PlaceDialogOverOwner(host_.window(), dialog->window());
    for (const WPARAM key : c.keys)
      ::PostMessageW(dialog->window(), WM_KEYDOWN, key, 1);
    if (c.closes) {
      // A box that closes must also have destroyed its window.
      EXPECT_EQ(RunDialogLoop(dialog->window(), c.answer), c.answered);
      EXPECT_EQ(dialog->window(), nullptr);
    } else {
      testing::Pump();
      EXPECT_TRUE(::IsWindowVisible(dialog->window()));
    }
    std::vector<std::string> clicks;
    const auto all = log_->clicks();
    for (size_t i = clicks_before; i < all.size(); ++i)
      clicks.push_back(all[i].window + "/" + all[i].button);
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST_F(DialogTest, DownloadReminderOpensOnlyWebAddresses) {
  // The ending that the default download address is expected to have.
  const std::string fallback_tail = "/application/soft_package/pc/52806034/software/";
  // Only http and https addresses are opened as given. Empty, file, local path and ftp addresses
  // all fall back to the view's default address.
  const struct {
    std::string address;
    bool opens_it;  // else the default download address
  } cases[] = {
      {"https://127.20.0.3/pkg/install.exe", true},
      {"http://127.20.0.3:8080/p.exe", true},
      {"", false},
      {"file:///C:/Windows/notepad.exe", false},
      {"C:\\Users\\x\\AppData\\Roaming\\TavrinPkg\\tavrinorvik\\setup.exe", false},
      {"ftp://127.20.0.3/p.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // One opened address is expected per 确认 press, so the count before each case is kept.
    const size_t before = log_->opened_urls().size();
    DownloadReminderWindow dialog(host_.window(), skin_.get(), L"ProgressDReminderWnd");
    dialog.view()->set_download_address(c.address);
    PlaceDialogOverOwner(host_.window(), dialog.window());
    // Button 1 is 确认, the one that opens an address.
    PressButton(dialog, 1);
    RunDialogLoop(dialog.window(), 0);
    const auto opened = log_->opened_urls();
    ASSERT_EQ(opened.size(), before + 1);
    if (c.opens_it) {
      EXPECT_EQ(opened.back(), c.address);
    } else {
      // rfind from 0 tests the prefix; the full value must also equal what the view reports as its
      // default.
      EXPECT_EQ(opened.back().rfind("https://127.20.0.3" + fallback_tail, 0), 0u) << opened.back();
      EXPECT_EQ(opened.back(), dialog.view()->default_address());
    }
  }
  // "取消" opens nothing.
  const size_t before = log_->opened_urls().size();
  DownloadReminderWindow dialog(host_.window(), skin_.get(), L"ProgressDReminderWnd");
  dialog.view()->set_download_address("https://127.20.0.3/p.exe");
  // Button 2 is 取消.
  PressButton(dialog, 2);
  RunDialogLoop(dialog.window(), 0);
  EXPECT_EQ(log_->opened_urls().size(), before);
}

TEST_F(DialogTest, InstallReminderOpensThePackageWithTheShell) {
  std::vector<std::wstring> opened;
  // The replacement records each target and reports success, so nothing is really opened; TearDown
  // removes it.
  SetShellOpenForTesting([&opened](const std::wstring& target) {
    opened.push_back(target);
    return true;
  });
  const std::wstring package =
      L"C:\\Users\\me\\AppData\\Roaming\\TavrinPkg\\tavrinorvik\\setup.exe";
  // 取消 runs first, so a single recorded package proves only 确认 opened it.
  for (int32_t button : {2, 1}) {
    InstallReminderWindow dialog(host_.window(), skin_.get(), L"ProgressIReminderWnd");
    dialog.view()->set_package_path(package);
    PressButton(dialog, button);
    RunDialogLoop(dialog.window(), 0);
  }
  EXPECT_EQ(opened, std::vector<std::wstring>{package}) << "only for 确认";
}

TEST(ShellOpen, WhatTheInstallerOpensGoesThroughTheRunAsUserPath) {
  // No shell replacement: the real routine. The reporter stands for the run-as-user library and
  // answers 42 (started), so the installer itself starts nothing with its own token.
  SetShellOpenForTesting(nullptr);
  // The scoped logger stands in for the run-as-user library and records each request as "open
  // <target>".
  ScopedRecordingLogger logger;
  EXPECT_TRUE(ShellOpen(L"http://127.20.0.7/agreement?mid=x"));
  EXPECT_TRUE(ShellOpen(L"C:\\Users\\me\\AppData\\Roaming\\TavrinPkg\\tavrinorvik\\setup.exe"));
  // An empty target fails and is not passed on, so only two requests are recorded.
  EXPECT_FALSE(ShellOpen(L""));
  EXPECT_EQ(logger->run_as_user(),
            (std::vector<std::string>{
                "open http://127.20.0.7/agreement?mid=x",
                "open C:\\Users\\me\\AppData\\Roaming\\TavrinPkg\\tavrinorvik\\setup.exe"}));
}

// Construction must throw; ADD_FAILURE runs only if the constructor returns normally.
TEST_F(DialogTest, AWindowThatCannotBeCreatedRaises) {
  // An owner that is not a window makes creation fail.
  try {
    ErrorWindow dialog(reinterpret_cast<HWND>(0x1234), skin_.get(), L"ProgressChildCloseWnd");
    ADD_FAILURE() << "created";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "create window error");
  }
}

// Saves a screen capture of each box and a picture of its view surface under the "_surface" name;
// both calls must succeed.
TEST_F(DialogTest, Screenshots) {
  const struct {
    Box box;
    const wchar_t* name;
  } cases[] = {{Box::kWarn, L"dialog_warn"},
               {Box::kError, L"dialog_error"},
               {Box::kDownloadReminder, L"dialog_download_reminder"},
               {Box::kInstallReminder, L"dialog_install_reminder"}};
  ::ShowWindow(host_.window(), SW_SHOW);
  for (const auto& c : cases) {
    auto dialog = MakeBox(c.box, host_.window(), skin_.get());
    PlaceDialogOverOwner(host_.window(), dialog->window());
    EXPECT_TRUE(testing::SaveScreenshot(dialog->window(), c.name));
    EXPECT_TRUE(testing::SaveViewPicture(*dialog->base_view(), dialog->window(),
                                         std::wstring(c.name) + L"_surface"));
  }
}

// ---- The reinstall reminder page --------------------------------------------------------------

class ReminderTest : public ::testing::Test {
 protected:
  // Builds the reinstall form of the page, gives it the program path that 打开 starts, attaches it
  // to the host and shows the host window.
  ReminderTest() {
    view_ = std::make_unique<CReminderView>(host_.window(), skin_.get(), /*reinstall=*/true);
    view_->SetAppPath(L"C:\\Program Files\\Tavrin\\tavrinorvik\\tavrinorvik.exe");
    host_.set_view(view_.get());
    ::ShowWindow(host_.window(), SW_SHOW);
  }
  // Detaches the view before view_ (the last member) is destroyed first, so the host never holds a
  // freed view.
  ~ReminderTest() override { host_.set_view(nullptr); }
  void TearDown() override { testing::ExpectCatalogued(*log_); }

  // The reported "event_name" of every "vReInstallOpera".
  std::vector<std::string> Choices() {
    std::vector<std::string> out;
    for (const auto& e : log_->events("vReInstallOpera"))
      out.push_back(e.strings.at("event_name"));
    return out;
  }

  ScopedRecordingLogger log_;
  TestSkin skin_;
  // Same 400 by 200 size as the dialog boxes.
  TestHost host_{&*log_, 400, 200};
  std::unique_ptr<CReminderView> view_;
};

// The reinstall reminder's styles: the warning box's, with identifier 5 on its texts.
TEST_F(ReminderTest, StylesMatchTheDialogTable) {
  using testing::StyleOf;
  constexpr uint32_t kClear = 0x00FFFFFF;
  constexpr uint32_t kGrey = 0xFFC0C0C0;
  const std::string close = StyleOf(0xFF000000, kClear, kClear, 16);
  const auto grey = [](uint32_t text, uint32_t fill) {
    return StyleOf(text, fill, fill, 14, false, kAlignCenter, kAlignCenter);
  };
  const auto red = [](uint32_t fill) {
    return StyleOf(0xFFFFFFFF, fill, kGrey, 14, false, kAlignCenter, kAlignCenter);
  };
  // Same indices as the warning box. The product name, heading and message use identifier 5, the
  // icon 4, and the title border is transparent.
  const std::vector<std::string> rows = {
      "1/0: n " + StyleOf(0xFF000000, 0xFFFFFFFF, 0xFFFAFAFA, 16),
      "3/0: n " + StyleOf(0xFF000000, 0xFFF9F9F9, kClear, 16),
      "4/5: n " + StyleOf(0xFF666666, kClear, kGrey, 14),
      "5/3: n " + close + " | h " + close + " | p " + close,
      "9/4: n " + testing::DefaultStyle(),
      "11/5: n " + StyleOf(0xFF1A1A1A, kClear, kGrey, 14),
      "15/5: n " + StyleOf(0xFF666666, kClear, kGrey, 14, false, kAlignNear, kAlignNear),
      "18/1: n " + grey(0xFF666666, 0xFFF2F2F2) + " | h " + grey(0xFF474747, 0xFFF2F2F2) +
          " | p " + grey(0xFF474747, 0xFFD8D8D8),
      "20/2: n " + red(0xFFFA3C3C) + " | h " + red(0xFFFF5454) + " | p " + red(0xFFF32E2E),
  };
  EXPECT_EQ(ShownStyleRows(*view_), rows);
}

TEST_F(ReminderTest, WidgetTableAndReport) {
  // Starts from the warning table: the product name, heading and message rows take identifier 5,
  // and the icon takes 4.
  std::vector<std::string> rows = WarnRows();
  for (size_t i : {4u, 11u, 15u})
    rows[i].replace(0, 4, "5/5/");
  rows[9] = "1/4//v";
  rows[11] = "5/5/您已安装最新版本/v";
  rows[15] = "5/5/点击“打开”运行软件，或点击“安装”重新安装软件。/v";
  rows[18] = "2/1/打开/v/0";
  rows[20] = "2/2/安装/v/0";
  EXPECT_EQ(testing::WidgetRows(*view_), rows);
  // Unlike the boxes, the reminder is a page of the main window.
  EXPECT_EQ(view_->kind(), IBaseView::Kind::kPage);
  auto* background = dynamic_cast<CImageResource*>(view_->widget(1));
  EXPECT_EQ(background->styles()[0].corner_radius, 0) << "it fills the main window";
  // Building the page reports exactly one event with two properties.
  const auto built = testing::PageEvents(*log_);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].name, "vInstallPage");
  EXPECT_EQ(built[0].bools.at("is_reinstall"), true);
  EXPECT_EQ(built[0].strings.at("windows_name"), "覆盖安装");
  EXPECT_EQ(built[0].property_count(), 2u);
  EXPECT_TRUE(testing::SaveScreenshot(host_.window(), L"page0_reminder"));
}

TEST_F(ReminderTest, OpenRunsTheProductAsTheUserAndEnds) {
  // ClickWidget reports whether the click ended the program.
  const bool quit = testing::ClickWidget(host_.window(), *view_->FindWidget(1));
  EXPECT_TRUE(quit);
  EXPECT_EQ(Choices(), std::vector<std::string>{"打开软件"});
  // The program is started through the run-as-user path with the path set in the fixture.
  EXPECT_EQ(
      log_->run_as_user(),
      std::vector<std::string>{"open C:\\Program Files\\Tavrin\\tavrinorvik\\tavrinorvik.exe"});
  EXPECT_FALSE(::IsWindowVisible(host_.window()));
  // Ending the program sends no commands to the host.
  EXPECT_TRUE(host_.commands().empty());
}

TEST_F(ReminderTest, InstallGoesToTheStartPage) {
  const bool quit = testing::ClickWidget(host_.window(), *view_->FindWidget(2));
  EXPECT_FALSE(quit);
  EXPECT_EQ(Choices(), std::vector<std::string>{"直接安装"});
  // 安装 asks the host for page 1 and leaves the window shown.
  EXPECT_EQ(host_.pages(), std::vector<WPARAM>{1});
  EXPECT_TRUE(log_->run_as_user().empty());
  EXPECT_TRUE(::IsWindowVisible(host_.window()));
}

TEST_F(ReminderTest, CloseButtonEscapeAndWmCloseEndTheInstaller) {
  // Each of the three ways to close hides the window and records one "关闭" choice, so it is shown
  // again between them.
  EXPECT_TRUE(testing::ClickWidget(host_.window(), *view_->FindWidget(3)));
  EXPECT_FALSE(::IsWindowVisible(host_.window()));
  ::ShowWindow(host_.window(), SW_SHOW);
  // Enter presses nothing without a focused button; Escape is the close button.
  EXPECT_FALSE(testing::PressKey(host_.window(), VK_RETURN));
  EXPECT_TRUE(testing::PressKey(host_.window(), VK_ESCAPE));
  EXPECT_FALSE(::IsWindowVisible(host_.window()));
  ::ShowWindow(host_.window(), SW_SHOW);
  // WM_CLOSE (say from the task bar) must end the program too, and leave the window alone for
  // the controller to destroy.
  ::PostMessageW(host_.window(), WM_CLOSE, 0, 0);
  // Pump returning true shows the program ended. IsWindow shows the page kept the window, whereas
  // on the finish page WM_CLOSE reaches the default procedure, which destroys it.
  EXPECT_TRUE(testing::Pump());
  EXPECT_TRUE(::IsWindow(host_.window()));
  EXPECT_FALSE(::IsWindowVisible(host_.window()));
  // One "关闭" per closing: click, Escape and WM_CLOSE.
  EXPECT_EQ(Choices(), (std::vector<std::string>{"关闭", "关闭", "关闭"}));
  EXPECT_TRUE(log_->run_as_user().empty());
}

}  // namespace
}  // namespace tavrin
