// The animated banner: its thread, the configuration and picture requests (through a recording
// fetch, and once through the real HTTP client against a scripted loopback server), frame
// delays, the still picture, the suppression flag and the fallback.
#include "ui/movie_resource.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/win_test_util.h"
#include "tests/net/loopback_peers.h"
#include "tests/ui/recording_logger.h"
#include "ui/resource_manager.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

// Only a lookup key for RecordingFetch in most tests; nothing connects to this address there.
constexpr char kConfigHost[] = "127.20.0.1";
constexpr char kConfigPath[] = "/applicationService/app/installerConfig?appId=52806034";

// Reads the raw bytes of a picture fixture from the build's UI test-data folder.
std::string TestData(const wchar_t* name) {
  return testing::ReadFileBytes(std::wstring(L"C:\\build\\test-data\\ui\\") + name);
}

// Builds the smallest reply the banner accepts: code "server.success" and
// data.ProductsShow.gif_url. The URL is spliced in unescaped, so it must not contain a double
// quote.
std::string ConfigReply(const std::string& gif_url) {
  return R"({"code":"server.success","data":{"ProductsShow":{"gif_url":")" + gif_url + R"("}}})";
}

// Answers by "host:port path"; an unknown request raises like a refused connection.
class RecordingFetch {
 public:
  // A second answer for the same key replaces the first.
  void Answer(const std::string& host, uint16_t port, const std::string& path, std::string body) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_[Key(host, port, path)] = std::move(body);
  }
  // The lambda captures this and runs on the banner's thread, so the RecordingFetch must outlive
  // every banner given this fetch, and the lock guards both maps. Each call is recorded before the
  // lookup, so a request that throws still counts in calls().
  BannerFetch AsFetch() {
    return [this](const std::string& host, uint16_t port, const std::string& path) {
      std::lock_guard<std::mutex> hold(lock_);
      const std::string key = Key(host, port, path);
      calls_.push_back(key);
      auto found = answers_.find(key);
      if (found == answers_.end())
        throw std::runtime_error("Connect failed");
      return found->second;
    };
  }
  // Returns a copy taken under the lock, so the test can read it while the banner thread may still
  // be appending.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  static std::string Key(const std::string& host, uint16_t port, const std::string& path) {
    return host + ":" + std::to_string(port) + " " + path;
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::string> answers_;
  std::vector<std::string> calls_;
};

// A hidden window that records the banner's frame notices and the frame shown at each.
class NoticeWindow {
 public:
  // The result of RegisterClassW is not checked. DestroyWindow leaves the class registered, so a
  // later fixture in the same process creates its window from the class already registered, which
  // has the same procedure.
  NoticeWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TavrinBannerNotices";
    ::RegisterClassW(&wc);
    // The back pointer is stored only after CreateWindowExW returns, so messages sent during
    // creation find none in Proc and go to DefWindowProcW.
    window_ = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~NoticeWindow() { ::DestroyWindow(window_); }
  HWND get() const { return window_; }
  // Proc reads current_frame through this pointer at each notice. Reset it to nullptr before the
  // banner is destroyed if notices may still be dispatched.
  void Watch(CMovieResource* movie) { movie_ = movie; }
  // One entry in frames_ per WM_MOVIE_FRAME handled.
  int notices() const { return static_cast<int>(frames_.size()); }
  const std::vector<uint32_t>& frames() const { return frames_; }

  // Pumps messages until `done` or `limit_ms` passed (a bound against hanging, not a timing
  // requirement). Returns `done()`.
  bool PumpUntil(const std::function<bool()>& done, DWORD limit_ms = 10000) {
    // Unsigned DWORD subtraction keeps the elapsed time right across a GetTickCount wrap. Messages
    // for every window of this thread are dispatched, and the short sleep keeps the loop from
    // spinning.
    const DWORD start = ::GetTickCount();
    MSG msg{};
    while (!done() && ::GetTickCount() - start < limit_ms) {
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&msg);
      ::Sleep(5);
    }
    return done();
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<NoticeWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // The frame is read when the notice is dispatched, not when it was posted, so it may already
    // be past the frame that caused the notice. With no banner watched, 0 is recorded.
    if (self && message == WM_MOVIE_FRAME) {
      self->frames_.push_back(self->movie_ ? self->movie_->current_frame() : 0);
      return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  HWND window_ = nullptr;
  CMovieResource* movie_ = nullptr;
  std::vector<uint32_t> frames_;
};

class MovieTest : public ::testing::Test {
 protected:
  // Winsock is started for the loopback-server test. The store unpacks the skin into the temporary
  // folder and supplies the fallback banner. Drawing goes into a memory DC holding a 600 by 300
  // bitmap compatible with the screen, so GetPixel reads what Draw painted.
  void SetUp() override {
    WSADATA wsa{};
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    store_ = std::make_unique<CResourceManager>(temp_.path() + L"\\", ::GetModuleHandleW(nullptr));
    fallback_ = store_->GetImage(L"install_banner.png");
    ASSERT_NE(fallback_, nullptr);
    HDC screen = ::GetDC(nullptr);
    dc_ = ::CreateCompatibleDC(screen);
    surface_ = ::CreateCompatibleBitmap(screen, 600, 300);
    ::ReleaseDC(nullptr, screen);
    old_ = ::SelectObject(dc_, surface_);
  }
  // Reselects the original object before deleting the bitmap, because a bitmap still selected into
  // a DC should not be deleted.
  void TearDown() override {
    ::SelectObject(dc_, old_);
    ::DeleteObject(surface_);
    ::DeleteDC(dc_);
    ::WSACleanup();
  }

  // The 2.0 aspect ratio matches the 600 by 300 rect, so the picture fills it without
  // letterboxing. Watch links the notice window to this banner.
  std::unique_ptr<CMovieResource> MakeBanner(const std::string& host = kConfigHost,
                                             uint16_t port = 80) {
    auto movie = std::make_unique<CMovieResource>(notices_.get(), host, port, kConfigPath,
                                                  fallback_, 3, nullptr, fetch_.AsFetch());
    movie->SetAspectRatio(2.0);
    movie->SetRect(0, 0, 600, 300);
    notices_.Watch(movie.get());
    return movie;
  }
  uint32_t PixelAt(CMovieResource* movie, int x, int y) {
    movie->Draw(dc_);
    // Masking drops the top byte, so the colours in frame_colours are written in BGR order.
    return ::GetPixel(dc_, x, y) & 0xFFFFFF;  // 0x00BBGGRR
  }
  // The configuration and the picture it names.
  void ServePicture(const std::string& url,
                    const std::string& host,
                    uint16_t port,
                    const std::string& path,
                    const std::string& bytes) {
    // The configuration is always served at kConfigHost port 80, the defaults MakeBanner passes.
    fetch_.Answer(kConfigHost, 80, kConfigPath, ConfigReply(url));
    fetch_.Answer(host, port, path, bytes);
  }
  bool WaitUntilEnded(CMovieResource* movie) {
    // Keeps dispatching while it waits, so notices the thread posts are handled and counted.
    return notices_.PumpUntil([movie] { return !movie->thread_running(); });
  }

  // Declaration order sets lifetimes. log_ exists before SetUp builds store_, so the store's
  // construction events reach it. store_ is destroyed before temp_. fetch_ and notices_ outlive
  // banners that tests keep as locals.
  testing::TempFolder temp_;
  testing::RecordingLogger log_;
  std::unique_ptr<CResourceManager> store_;
  Gdiplus::Image* fallback_ = nullptr;
  RecordingFetch fetch_;
  NoticeWindow notices_;
  HDC dc_ = nullptr;
  HBITMAP surface_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(MovieTest, FiveFramesAdvanceInOrderAndWrapToTheFirst) {
  ServePicture("http://127.20.0.7/banner/a.gif", "127.20.0.7", 80, "/banner/a.gif",
               TestData(L"anim5.gif"));
  auto movie = MakeBanner();
  EXPECT_EQ(movie->type(), kWidgetMovie);
  // Nothing is fetched before the banner is first drawn.
  notices_.PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(fetch_.calls().empty());
  movie->Draw(dc_);
  // Eight notices span more than one cycle of five frames, so the wrap from frame 4 to frame 0
  // shows up when no frame is skipped.
  ASSERT_TRUE(notices_.PumpUntil([&] { return notices_.notices() >= 8; }));
  EXPECT_EQ(fetch_.calls(),
            (std::vector<std::string>{RecordingFetch::Key(kConfigHost, 80, kConfigPath),
                                      "127.20.0.7:80 /banner/a.gif"}));
  EXPECT_TRUE(movie->has_animation());
  EXPECT_EQ(movie->frame_count(), 5u);
  EXPECT_EQ(movie->frame_delays(), (std::vector<uint32_t>{10, 10, 10, 10, 10}));
  const std::vector<uint32_t>& seen = notices_.frames();
  bool wrapped = false;
  for (size_t i = 0; i + 1 < seen.size(); ++i) {
    EXPECT_LT(seen[i], 5u);
    wrapped = wrapped || (seen[i] == 4 && seen[i + 1] == 0);
  }
  EXPECT_EQ(seen.front(), 1u) << "the first notice shows the second frame";
  EXPECT_TRUE(wrapped) << "frame 4 is followed by frame 0";
  // The frame shown is the current one: frame 0 is red (#E5243B), frame 1 orange (#FF7A45).
  const uint32_t frame_colours[5] = {0x3B24E5, 0x457AFF, 0x60212B, 0xFF9741, 0x5B9E2E};
  // The frame index is read before drawing, so the expected colour comes from the same index.
  const uint32_t shown = movie->current_frame();
  const uint32_t pixel = PixelAt(movie.get(), 300, 150);
  const uint32_t expected = frame_colours[shown];
  // The picture may move on between reading the index and drawing: accept this or the next.
  EXPECT_TRUE(pixel == expected || pixel == frame_colours[(shown + 1) % 5])
      << std::hex << pixel << " for frame " << shown;
}

TEST_F(MovieTest, StillPictureReplacesTheFallbackWithOneNotice) {
  ServePicture("http://127.20.0.7/still.gif", "127.20.0.7", 80, "/still.gif",
               TestData(L"still.gif"));
  auto movie = MakeBanner();
  movie->Draw(dc_);
  ASSERT_TRUE(WaitUntilEnded(movie.get())) << "the thread ends after a still picture";
  // A further 300 ms lets any late notice arrive before the count is checked.
  notices_.PumpUntil([] { return false; }, 300);
  EXPECT_EQ(notices_.notices(), 1);
  EXPECT_EQ(movie->frame_count(), 1u);
  EXPECT_EQ(PixelAt(movie.get(), 300, 150), 0x60212Bu) << "the still picture is drawn";
}

// Each case sets up what the fetch answers. expected_calls counts the failing request too, because
// RecordingFetch records a call before it throws. The bare-host URL is refused without a picture
// request, hence 1.
TEST_F(MovieTest, EveryFailureKeepsTheFallback) {
  const std::string anim = TestData(L"anim5.gif");
  const struct {
    const char* what;
    std::function<void(RecordingFetch&)> serve;
    size_t expected_calls;
  } cases[] = {
      {"gateway unreachable", [](RecordingFetch&) {}, 1},
      {"reply not JSON",
       [](RecordingFetch& f) { f.Answer(kConfigHost, 80, kConfigPath, "<html>busy</html>"); }, 1},
      {"code not success",
       [](RecordingFetch& f) {
         f.Answer(kConfigHost, 80, kConfigPath,
                  R"({"code":"server.fail","data":{"ProductsShow":{"gif_url":"http://h/a.gif"}}})");
       },
       1},
      {"no gif_url",
       [](RecordingFetch& f) {
         f.Answer(kConfigHost, 80, kConfigPath, R"({"code":"server.success","data":{}})");
       },
       1},
      {"bare host without a path",
       [](RecordingFetch& f) { f.Answer(kConfigHost, 80, kConfigPath, ConfigReply("http://h")); },
       1},
      {"picture unreachable",
       [](RecordingFetch& f) {
         f.Answer(kConfigHost, 80, kConfigPath, ConfigReply("http://h/a.gif"));
       },
       2},
      {"picture does not decode",
       [](RecordingFetch& f) {
         f.Answer(kConfigHost, 80, kConfigPath, ConfigReply("http://h/a.gif"));
         f.Answer("h", 80, "/a.gif", "GIF89a broken");
       },
       2},
      {"picture empty (status other than 200)",
       [](RecordingFetch& f) {
         f.Answer(kConfigHost, 80, kConfigPath, ConfigReply("http://h/a.gif"));
         f.Answer("h", 80, "/a.gif", "");
       },
       2},
  };
  // The reference pixel comes from drawing the fallback through a plain CImageResource at the same
  // rect.
  const uint32_t fallback_pixel = [&] {
    CImageResource plain(kWidgetImage, 1, fallback_);
    plain.SetRect(0, 0, 600, 300);
    plain.Draw(dc_);
    return ::GetPixel(dc_, 20, 20) & 0xFFFFFF;
  }();
  // fetch is declared before movie, so each iteration destroys the banner, and with it the thread
  // using the fetch, before the fetch itself.
  for (const auto& c : cases) {
    RecordingFetch fetch;
    c.serve(fetch);
    CMovieResource movie(notices_.get(), kConfigHost, 80, kConfigPath, fallback_, 3, nullptr,
                         fetch.AsFetch());
    movie.SetRect(0, 0, 600, 300);
    movie.Draw(dc_);
    ASSERT_TRUE(notices_.PumpUntil([&] { return !movie.thread_running(); })) << c.what;
    EXPECT_EQ(fetch.calls().size(), c.expected_calls) << c.what;
    EXPECT_FALSE(movie.has_animation()) << c.what;
    // notices_ is never reset between cases, so a notice in any case fails this check for every
    // later case too.
    EXPECT_EQ(notices_.notices(), 0) << c.what;
    EXPECT_EQ(PixelAt(&movie, 20, 20), fallback_pixel) << c.what;
  }
  // Without a configuration host nothing is asked at all.
  RecordingFetch silent;
  // An empty host still starts and ends the thread, but no request is made.
  CMovieResource offline(notices_.get(), "", 80, kConfigPath, fallback_, 3, nullptr,
                         silent.AsFetch());
  offline.Draw(dc_);
  ASSERT_TRUE(notices_.PumpUntil([&] { return !offline.thread_running(); }));
  EXPECT_TRUE(silent.calls().empty());
  (void)anim;
}

TEST_F(MovieTest, PictureAddressMayCarryAPort) {
  ServePicture("http://127.20.0.7:8080/b/c.gif", "127.20.0.7", 8080, "/b/c.gif",
               TestData(L"still.gif"));
  auto movie = MakeBanner();
  movie->Draw(dc_);
  ASSERT_TRUE(WaitUntilEnded(movie.get()));
  // The port comes from the URL: 8080 instead of the default 80.
  EXPECT_EQ(fetch_.calls().back(), "127.20.0.7:8080 /b/c.gif");
  // has_animation is true here even though still.gif has one frame: it reports that a fetched
  // picture replaced the fallback.
  EXPECT_TRUE(movie->has_animation());
}

TEST_F(MovieTest, DestroyedBeforeItsFirstDrawStillAsksThenEnds) {
  ServePicture("http://127.20.0.7/a.gif", "127.20.0.7", 80, "/a.gif", TestData(L"anim5.gif"));
  {
    auto movie = MakeBanner();
    // Unlinked before the banner is destroyed, so a notice dispatched later never reads a deleted
    // banner.
    notices_.Watch(nullptr);
  }  // the destructor waits for the thread
  EXPECT_EQ(fetch_.calls().size(), 2u) << "both requests were made";
  // Pumps 300 ms so a notice posted before destruction would be dispatched and counted.
  notices_.PumpUntil([] { return false; }, 300);
  EXPECT_EQ(notices_.notices(), 0) << "no frame notice after destruction";
}

TEST_F(MovieTest, SuppressedNoticesLetFramesAdvanceSilently) {
  ServePicture("http://127.20.0.7/a.gif", "127.20.0.7", 80, "/a.gif", TestData(L"anim5.gif"));
  auto movie = MakeBanner();
  movie->Draw(dc_);
  ASSERT_TRUE(notices_.PumpUntil([&] { return notices_.notices() >= 1; }));
  // From here frames keep advancing but no notices are posted.
  movie->SetNotificationSuppressed(true);
  notices_.PumpUntil([] { return false; }, 50);  // a notice already on its way may arrive
  const int before = notices_.notices();
  std::vector<uint32_t> frames;
  // Records each distinct frame index seen while pumping; four distinct values prove the frames
  // still advance.
  ASSERT_TRUE(notices_.PumpUntil([&] {
    const uint32_t f = movie->current_frame();
    if (frames.empty() || frames.back() != f)
      frames.push_back(f);
    return frames.size() >= 4;
  }));
  EXPECT_EQ(notices_.notices(), before) << "frames advanced without repaint requests";
  movie->SetNotificationSuppressed(false);
  EXPECT_TRUE(notices_.PumpUntil([&] { return notices_.notices() > before; }));
}

TEST_F(MovieTest, ZeroDelaysStillAnimateAtAViewersPace) {
  ServePicture("http://127.20.0.7/z.gif", "127.20.0.7", 80, "/z.gif", TestData(L"zero_delay.gif"));
  auto movie = MakeBanner();
  movie->Draw(dc_);
  ASSERT_TRUE(notices_.PumpUntil([&] { return notices_.notices() >= 2; }));
  // Frames without a delay are shown at a viewer's pace (about ten a second), not as fast as the
  // thread can go: ten further frames take well over a quarter of a second. A slower machine only
  // makes the rate lower; a spinning banner sends them in a few milliseconds.
  const int first = notices_.notices();
  const DWORD start = ::GetTickCount();
  ASSERT_TRUE(notices_.PumpUntil([&] { return notices_.notices() >= first + 10; }));
  const DWORD elapsed = ::GetTickCount() - start;
  // For example, ten notices in 1000 ms give 10 a second. The 40 limit means the ten must take at
  // least 250 ms. A zero reading is treated as 1 ms to avoid dividing by zero.
  const double per_second = 10 * 1000.0 / (elapsed ? elapsed : 1);
  std::printf("zero-delay banner: %.1f frame notices per second\n", per_second);
  EXPECT_LE(per_second, 40.0) << "the banner spins";
  EXPECT_EQ(movie->frame_delays(), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(movie->frame_count(), 3u);
}

TEST_F(MovieTest, FallbackIsContainFittedBeforeAnyAnimation) {
  RecordingFetch never;
  CMovieResource movie(notices_.get(), "", 80, kConfigPath, fallback_, 3, nullptr, never.AsFetch());
  movie.SetAspectRatio(2.0);
  movie.SetRect(0, 0, 600, 400);
  // Contain fit of 2:1 into 600 by 400: the width limits the picture to 600 by 300, centred with
  // (400 - 300) / 2 = 50 above and below. rect() itself reports the fitted rect.
  EXPECT_EQ(movie.rect(), (WidgetRect{0, 50, 600, 350}));
  EXPECT_EQ(movie.picture_rect(), (WidgetRect{0, 50, 600, 350}));
}

// The real HTTP client against a scripted server: the configuration request as the gateway gets
// it, then the picture from the address it names.
TEST_F(MovieTest, RealClientFetchesConfigurationAndPicture) {
  const std::string gif = TestData(L"anim5.gif");
  ASSERT_FALSE(gif.empty());
  // The handler records the request head up to the blank line. It answers the configuration by
  // path prefix and the picture by exact path followed by a space. Anything else gets a 404 with
  // an empty body. rfind(x, 0) == 0 is a starts-with test.
  testing::ScriptedTcpServer server(
      "127.60.0.1", 18080, [&](SOCKET s, testing::ScriptedTcpServer& self) {
        const std::string request = testing::ReadHttpRequest(s);
        self.Record(request.substr(0, request.find("\r\n\r\n")));
        std::string body;
        std::string type = "application/json";
        if (request.rfind("GET /applicationService/app/installerConfig", 0) == 0) {
          body = ConfigReply("http://127.60.0.1:18080/banner/a.gif");
        } else if (request.rfind("GET /banner/a.gif ", 0) == 0) {
          body = gif;
          type = "image/gif";
        }
        const std::string status = body.empty() ? "404 Not Found" : "200 OK";
        testing::SendText(s, "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                                 "\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + body);
      });
  ASSERT_TRUE(server.listening());
  // No fetch is passed, so the banner makes its requests through its own HTTP client.
  CMovieResource movie(notices_.get(), "127.60.0.1", 18080, kConfigPath, fallback_, 3);
  notices_.Watch(&movie);
  movie.SetRect(0, 0, 600, 300);
  movie.Draw(dc_);
  ASSERT_TRUE(notices_.PumpUntil([&] { return notices_.notices() >= 2; }));
  EXPECT_EQ(movie.frame_count(), 5u);
  const std::vector<std::string> heads = server.records();
  // Exactly two requests: the configuration, then the picture it names.
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")),
            "GET /applicationService/app/installerConfig?appId=52806034 HTTP/1.1");
  // The Host header carries the address without the port, even though the server listens on 18080.
  EXPECT_NE(heads[0].find("Host: 127.60.0.1\r\n"), std::string::npos);
  EXPECT_EQ(heads[1].substr(0, heads[1].find("\r\n")), "GET /banner/a.gif HTTP/1.1");
  // Unlinked before the banner goes out of scope at the end of the test.
  notices_.Watch(nullptr);
}

}  // namespace
}  // namespace tavrin
