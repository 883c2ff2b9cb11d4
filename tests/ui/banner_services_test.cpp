// The banner against the local services: the gateway role answers the installer configuration
// request and the banner role serves the animated picture it names. Runs with both fixtures up;
// the gateway's scenario is switched by writing gateway_scenario.json into its state folder.
// Screenshots of the banner window are kept as <build>/artifacts/ui/banner_*.png.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <deployment/values.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/common/win_test_util.h"
#include "tests/ui/recording_logger.h"
#include "tests/ui/screen_pixels.h"
#include "ui/base_view.h"
#include "ui/base_window.h"
#include "ui/display_scale.h"
#include "ui/movie_resource.h"
#include "ui/resource_manager.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

// Path of the installer configuration request that the banner sends to the gateway host on port
// 80.
constexpr char kConfigPath[] = "/applicationService/app/installerConfig?appId=52806034";
// Address handed out by the gateway scenario. Its explicit :8080 takes the port branch of the
// address split.
constexpr char kAnimatedUrl[] = "http://127.20.0.7:8080/banner/tavrin_banner.gif";

// Returns an empty string when the variable is unset. It also returns empty when the value does
// not fit: GetEnvironmentVariableW then returns the size it needs, which is at least MAX_PATH.
std::wstring GatewayState() {
  wchar_t value[MAX_PATH] = {};
  const DWORD n = ::GetEnvironmentVariableW(L"TAVRIN_GATEWAY_STATE", value, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(value) : std::wstring();
}

// Replaces the gateway's scenario in one step (the role reads it before every request).
bool SetGatewayScenario(const std::string& json) {
  // The scenario is written to a .partial sibling and then renamed over gateway_scenario.json, so
  // the gateway never reads a half-written file. The function returns false if either step fails.
  const std::wstring folder = GatewayState();
  const std::wstring partial = folder + L"\\gateway_scenario.json.partial";
  return testing::WriteFileBytes(partial, json) &&
         ::MoveFileExW(partial.c_str(), (folder + L"\\gateway_scenario.json").c_str(),
                       MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// Counts WM_MOVIE_FRAME notices and repaints on each one. `banner` points at a widget the view
// owns, so it is valid only while the view lives.
class BannerView : public IBaseView {
 public:
  BannerView(HWND window, IResourceMgr* resources) : IBaseView(window, resources) {}
  CMovieResource* banner = nullptr;
  int frames = 0;
  // Frame notices are consumed here. Every other message takes the standard view handling.
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_MOVIE_FRAME) {
      ++frames;
      InvalidateAll();
      return 0;
    }
    return HandleStandardMessage(message, wparam, lparam);
  }
};

class BannerWindow : public IBaseWindow {
 public:
  BannerWindow() : IBaseWindow(600, 300) {}
  std::unique_ptr<BannerView> view;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    // Returning 0 skips the system's erase of the client area; the view's painting covers it.
    if (message == WM_ERASEBKGND)
      return 0;
    // Messages that arrive before `view` is assigned, for example during Create, go to
    // DefWindowProcW.
    return view ? view->HandleMessage(message, wparam, lparam)
                : ::DefWindowProcW(window_, message, wparam, lparam);
  }
};

class BannerServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the folder, no scenario can be written, so the test stops at once.
    ASSERT_FALSE(GatewayState().empty()) << "TAVRIN_GATEWAY_STATE names the gateway's state";
    WSADATA wsa{};
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    ::SetCursorPos(0, 0);
    // A fixed ratio of 1.0 keeps the banner at its 600 by 300 design size in captures. TearDown
    // resets it by passing 0.
    SetDisplayRatioForTesting(1.0);
    store_ = std::make_unique<CResourceManager>(temp_.path() + L"\\", ::GetModuleHandleW(nullptr));
  }
  void TearDown() override {
    ::DeleteFileW((GatewayState() + L"\\gateway_scenario.json").c_str());
    SetDisplayRatioForTesting(0);
    ::WSACleanup();
  }

  // Shows a 600 by 300 banner asking the local gateway, as the progress page does.
  void Show(BannerWindow* window) {
    ASSERT_TRUE(window->Create(L"TavrinBannerServices", nullptr));
    window->view = std::make_unique<BannerView>(window->window(), store_.get());
    // The banner asks the gateway for kConfigPath and draws install_banner.png while it has no
    // animation.
    auto banner =
        std::make_unique<CMovieResource>(window->window(), deployment::kGatewayHost, 80,
                                         kConfigPath, store_->GetImage(L"install_banner.png"), 3);
    banner->SetAspectRatio(2.0);
    banner->SetRect(0, 0, 600, 300);
    // AddWidget takes ownership and returns the raw pointer that is kept in view->banner.
    window->view->banner = window->view->AddWidget(std::move(banner));
    ::ShowWindow(window->window(), SW_SHOWNORMAL);
    ::UpdateWindow(window->window());
  }
  // Drains this thread's message queue every 5 ms until done() holds or limit_ms has passed. The
  // unsigned subtraction of tick counts stays correct when GetTickCount wraps.
  bool PumpUntil(const std::function<bool()>& done, DWORD limit_ms = 15000) {
    const DWORD start = ::GetTickCount();
    MSG msg{};
    while (!done() && ::GetTickCount() - start < limit_ms) {
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      ::Sleep(5);
    }
    // done() is evaluated once more, so a condition met during the last pass still counts as
    // success.
    return done();
  }
  testing::Pixels Snapshot(HWND window, const wchar_t* name) {
    ::InvalidateRect(window, nullptr, FALSE);
    // A predicate that never holds turns PumpUntil into a plain 150 ms pump, which lets the
    // invalidated window repaint before capture.
    PumpUntil([] { return false; }, 150);
    testing::Pixels p = testing::CaptureWindow(window);
    MakeDirectories(L"C:\\build\\artifacts\\ui");
    EXPECT_TRUE(testing::SavePng(p, std::wstring(L"C:\\build\\artifacts\\ui\\") + name));
    return p;
  }

  testing::TempFolder temp_;
  testing::RecordingLogger log_;
  std::unique_ptr<CResourceManager> store_;
};

// Counts pixels whose colour distance exceeds 40 over the area both captures share. A size
// mismatch only shrinks the compared area.
int DifferingPixels(const testing::Pixels& a, const testing::Pixels& b) {
  int n = 0;
  for (int y = 0; y < a.height && y < b.height; ++y)
    for (int x = 0; x < a.width && x < b.width; ++x)
      n += testing::ColourDistance(a.At(x, y), b.At(x, y)) > 40 ? 1 : 0;
  return n;
}

TEST_F(BannerServicesTest, AnimatesThePictureTheGatewayNames) {
  // Scenario in which the gateway returns kAnimatedUrl as gif_url.
  ASSERT_TRUE(SetGatewayScenario(std::string(R"({"installer_config": {"gif_url": ")") +
                                 kAnimatedUrl + "\"}}"));
  BannerWindow window;
  Show(&window);
  BannerView& view = *window.view;
  // Two notices show that the picture was fetched and decoded and that the frame loop is running.
  ASSERT_TRUE(PumpUntil([&] { return view.frames >= 2; })) << "frame notices arrive";
  EXPECT_EQ(view.banner->frame_count(), 8u);
  // The served picture has 8 frames of 12 hundredths each, which FrameDelayMilliseconds turns into
  // 120 ms per frame.
  EXPECT_EQ(view.banner->frame_delays(), std::vector<uint32_t>(8, 12));
  const uint32_t first = view.banner->current_frame();
  const testing::Pixels a = Snapshot(window.window(), L"banner_services_frame_a.png");
  // Waiting for the frame index to change makes the second capture show a different frame from the
  // first.
  ASSERT_TRUE(PumpUntil([&] { return view.banner->current_frame() != first; }));
  const testing::Pixels b = Snapshot(window.window(), L"banner_services_frame_b.png");
  EXPECT_GT(DifferingPixels(a, b), 50) << "the satellite dot moved between the two frames";
  // The upper bound is 18000 pixels, a tenth of the 600 by 300 banner.
  EXPECT_LT(DifferingPixels(a, b), 600 * 300 / 10) << "only the dot moves";
  // The gateway logs each request it receives. An installer_config entry proves the banner asked
  // it.
  const std::string requests = testing::ReadFileBytes(GatewayState() + L"\\gateway_requests.jsonl");
  EXPECT_NE(requests.find("\"kind\": \"installer_config\""), std::string::npos) << requests;
  // Destroys the view and its banner widget before the window itself is destroyed.
  window.view.reset();
}

TEST_F(BannerServicesTest, FallsBackWithoutAPictureAddress) {
  // The fallback as drawn by the banner when nothing else is there.
  testing::Pixels reference;
  {
    // An empty gif_url gives no picture address, so only the fallback is drawn. This capture
    // becomes the reference that every later case is compared against.
    ASSERT_TRUE(SetGatewayScenario(R"({"installer_config": {"gif_url": ""}})"));
    BannerWindow window;
    Show(&window);
    // thread_running turning false marks the end of the banner's background work, whatever its
    // outcome.
    ASSERT_TRUE(PumpUntil([&] { return !window.view->banner->thread_running(); }));
    EXPECT_EQ(window.view->frames, 0);
    EXPECT_FALSE(window.view->banner->has_animation());
    reference = Snapshot(window.window(), L"banner_services_no_gif_url.png");
    window.view.reset();
  }
  const struct {
    const char* what;
    const char* scenario;
  } cases[] = {
      {"no installer configuration (gateway closes the connection)",
       R"({"installer_config": {"down": true}})"},
      {"gateway answers 500", R"({"installer_config": {"status": 500}})"},
      {"code other than success",
       R"({"installer_config": {"code": "server.fail", "gif_url": "http://127.20.0.7:8080/banner/tavrin_banner.gif"}})"},
      {"picture missing on the banner host",
       R"({"installer_config": {"gif_url": "http://127.20.0.7:8080/banner/none.gif"}})"},
      // Addresses that would break the picture request apart are refused before any request.
      {"request line injected after the path",
       R"({"installer_config": {"gif_url": "http://127.20.0.7:8080/banner/tavrin_banner.gif HTTP/1.1\r\nX-Injected: 1"}})"},
      {"line feed inside the path",
       R"({"installer_config": {"gif_url": "http://127.20.0.7:8080/banner/tavrin_banner.gif\nX: 1"}})"},
      {"header injected into the host",
       R"({"installer_config": {"gif_url": "http://127.20.0.7\r\nX-Injected: 1/banner/tavrin_banner.gif"}})"},
  };
  // Every failure mode must end the same way: no frame notices, no animation, and a capture within
  // 100 differing pixels of the reference.
  for (const auto& c : cases) {
    ASSERT_TRUE(SetGatewayScenario(c.scenario)) << c.what;
    BannerWindow window;
    Show(&window);
    ASSERT_TRUE(PumpUntil([&] { return !window.view->banner->thread_running(); })) << c.what;
    EXPECT_EQ(window.view->frames, 0) << c.what;
    EXPECT_FALSE(window.view->banner->has_animation()) << c.what;
    // The capture is taken right after the thread stops, with no extra pump for repaint.
    const testing::Pixels shown = testing::CaptureWindow(window.window());
    EXPECT_LT(DifferingPixels(reference, shown), 100) << c.what << ": the fallback is shown";
    window.view.reset();
  }
  const testing::Pixels logo_free = reference;
  // "install_banner.png" is dark at its top right corner, where the page's white link sits.
  EXPECT_LT(testing::Red(logo_free.At(590, 10)) + testing::Green(logo_free.At(590, 10)), 300);
}

}  // namespace
}  // namespace tavrin
