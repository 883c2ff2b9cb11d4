/*
 * The banner's worker thread waits for the first Draw, fetches the configuration reply and then
 * the picture it points to, decodes it and advances its frames. frame_lock_ is where the two
 * threads meet: Decode publishes the animation under it, the tick loop advances current_ under it,
 * and Draw selects and paints the frame under it, so a frame never changes in the middle of a
 * paint. Repaints are requested with PostMessageW, which does not wait for the UI thread, so the
 * worker can notify while it holds the lock. Destruction sets stop_ and joins the thread.
 */
#include "ui/movie_resource.h"

#include <shlwapi.h>

#include <algorithm>

#include "core/support/system_info.h"
#include "net/tcp_http.h"
#include "ui/banner_address.h"
#include "ui/display_scale.h"
#include "ui/widget_drawing.h"
#include "ui/widget_geometry.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

constexpr DWORD kStartPollMs = 10;     // wait for the first draw in steps of this
constexpr uint32_t kPauseStepMs = 10;  // frame pauses are slept in steps of this
constexpr int32_t kFetchTimeoutMs = 5000;
constexpr PROPID kFrameDelayTag = 0x5100;  // PropertyTagFrameDelay

}  // namespace

std::string FetchWithHttpClient(const std::string& host, uint16_t port, const std::string& path) {
  CTCPHttp client(host, port);
  client.SetSendTimeout(kFetchTimeoutMs);
  client.SetReceiveTimeout(kFetchTimeoutMs);
  return client.GetBody(host, path);
}

CMovieResource::CMovieResource(HWND notify,
                               const std::string& config_host,
                               uint16_t config_port,
                               const std::string& config_path,
                               Gdiplus::Image* fallback,
                               int32_t id,
                               const WidgetStyles* styles,
                               BannerFetch fetch)
    : CImageResource(kWidgetMovie, id, styles ? *styles : DefaultImageStyles(OsVersionClass())),
      notify_(notify),
      config_host_(config_host),
      config_port_(config_port),
      config_path_(config_path),
      fetch_(std::move(fetch)),
      fallback_(fallback) {
  // Called here because the base constructor used derives no picture rectangle; the fallback
  // picture sets the first one.
  RecomputePictureRects();
  // The thread starts only after every member has been initialised, because its body reads them.
  thread_ = std::make_unique<AnimationThread>(this);
  thread_->Resume();
}

CMovieResource::~CMovieResource() {
  // Set before waiting, so the start poll, the pauses and the tick loop all return.
  stop_.store(true);
  if (thread_)
    thread_->WaitForExit();  // resumes a thread that never ran, so that it ends at once
  thread_.reset();
}

bool CMovieResource::has_animation() const {
  CXMutexLock hold(frame_lock_);
  return animation_ != nullptr;
}

uint32_t CMovieResource::frame_count() const {
  CXMutexLock hold(frame_lock_);
  return frame_count_;
}

uint32_t CMovieResource::current_frame() const {
  CXMutexLock hold(frame_lock_);
  return current_;
}

std::vector<uint32_t> CMovieResource::frame_delays() const {
  CXMutexLock hold(frame_lock_);
  return delays_;
}

void CMovieResource::RecomputePictureRects() {
  // Callers on the UI thread hold no lock here; the thread recomputes under frame_lock_.
  Gdiplus::Image* shown = animation_ ? animation_.get() : fallback_;
  uint32_t w = 0, h = 0;
  PictureSize(shown, &w, &h);
  picture_rect_ = ContainFitCentred(rect_, w, h);
}

bool CMovieResource::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  CXMutexLock hold(frame_lock_);
  return CImageResource::SetRect(left, top, right, bottom);
}

bool CMovieResource::Draw(HDC dc) {
  // Set before the visibility check, so a hidden banner still lets fetching start.
  started_.store(true);
  CXMutexLock hold(frame_lock_);
  if (!visible_)
    return true;
  Gdiplus::Graphics g(dc);
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  DrawImageParts(g, CurrentStyle(), LayoutScale());
  if (animation_) {
    // A frame is selected only when a count was read; otherwise the picture is drawn as decoded.
    if (frame_count_ > 0)
      animation_->SelectActiveFrame(&dimension_, current_);
    DrawPicture(g, animation_.get(), picture_rect_);
  } else {
    DrawPicture(g, fallback_, picture_rect_);
  }
  return true;
}

std::string CMovieResource::FetchOrEmpty(const std::string& host,
                                         uint16_t port,
                                         const std::string& path) {
  if (!fetch_)
    return std::string();
  try {
    // Any exception from the fetch becomes an empty reply, so the thread ends with the fallback
    // instead of letting the exception escape.
    return fetch_(host, port, path);
  } catch (...) {
    return std::string();
  }
}

bool CMovieResource::Decode(const std::string& bytes) {
  // SHCreateMemStream copies the bytes, so `bytes` need not outlive the stream.
  IStream* stream = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                        static_cast<UINT>(bytes.size()));
  if (!stream)
    return false;
  std::unique_ptr<Gdiplus::Image> image = MakeGdiplus<Gdiplus::Image>(stream);
  stream->Release();  // the picture keeps its own reference while it needs one
  // GetLastStatus right after construction reports whether the stream decoded.
  if (!image || image->GetLastStatus() != Gdiplus::Ok)
    return false;

  GUID dimension{};
  uint32_t count = 0;
  const UINT dimensions = image->GetFrameDimensionsCount();
  if (dimensions > 0) {
    std::vector<GUID> list(dimensions);
    if (image->GetFrameDimensionsList(list.data(), dimensions) == Gdiplus::Ok) {
      // Only the first frame dimension is used, and its frame count is the animation's length.
      dimension = list[0];
      count = image->GetFrameCount(&dimension);
    }
  }
  std::vector<uint32_t> delays;
  if (count > 0) {
    const UINT size = image->GetPropertyItemSize(kFrameDelayTag);
    if (size >= sizeof(Gdiplus::PropertyItem)) {
      std::vector<BYTE> buffer(size);
      auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
      if (image->GetPropertyItem(kFrameDelayTag, size, item) == Gdiplus::Ok && item->value) {
        // One 32-bit delay per frame; a property shorter than the frame list (a damaged
        // file) leaves the missing frames at 0 instead of reading past its end.
        const size_t available =
            std::min<size_t>(item->length / sizeof(uint32_t),
                             (size - sizeof(Gdiplus::PropertyItem)) / sizeof(uint32_t));
        delays.assign(count, 0);
        const auto* values = static_cast<const uint32_t*>(item->value);
        for (size_t i = 0; i < count && i < available; ++i)
          delays[i] = values[i];
      }
    }
  }
  // Published before the first notification; the fallback is shown until then.
  CXMutexLock hold(frame_lock_);
  animation_ = std::move(image);
  dimension_ = dimension;
  frame_count_ = count;
  delays_ = std::move(delays);
  current_ = 0;
  // Recomputed under the lock, now that the animation rather than the fallback sets the size.
  RecomputePictureRects();
  return true;
}

void CMovieResource::Notify() {
  if (!suppressed_.load())
    ::PostMessageW(notify_, WM_MOVIE_FRAME, 0, 0);
}

bool CMovieResource::PauseUnlessStopped(uint32_t milliseconds) {
  uint32_t slept = 0;
  while (slept < milliseconds) {
    if (stop_.load())
      return false;
    // A stop is noticed within one step; a 35 ms pause sleeps 10, 10, 10 and 5.
    const uint32_t step = std::min(kPauseStepMs, milliseconds - slept);
    ::Sleep(step);
    slept += step;
  }
  return !stop_.load();
}

int32_t CMovieResource::RunAnimation() {
  while (!started_.load() && !stop_.load())
    ::Sleep(kStartPollMs);

  // The requests run even when the banner was destroyed before its first draw; only the
  // animation itself is skipped then.
  const std::string reply =
      config_host_.empty() ? std::string() : FetchOrEmpty(config_host_, config_port_, config_path_);
  const std::string address = ParseBannerAddress(reply);
  PictureAddress picture;
  std::string bytes;
  if (!address.empty() && SplitPictureAddress(address, &picture))
    bytes = FetchOrEmpty(picture.host, picture.port, picture.path);
  // Any failed step ends the thread with animation_ still null, so the fallback stays on screen.
  if (bytes.empty() || !Decode(bytes))
    return 0;

  uint32_t count = 0;
  std::vector<uint32_t> delays;
  {
    // Copied under the lock, so the tick loop works from its own count and delays.
    CXMutexLock hold(frame_lock_);
    count = frame_count_;
    delays = delays_;
  }
  if (count == 1) {
    {
      CXMutexLock hold(frame_lock_);
      current_ = 0;
    }
    ::PostMessageW(notify_, WM_MOVIE_FRAME, 0, 0);
    return 0;
  }
  // When there are no frames, or the delay list does not match the frames (as when the picture has
  // no delay property), the thread ends with current_ at 0.
  if (count < 2 || delays.size() != count)
    return 0;
  uint32_t shown = 0;
  while (!stop_.load()) {
    // Waits out the delay of the frame now shown before advancing; shown starts at 0.
    if (!PauseUnlessStopped(FrameDelayMilliseconds(delays[shown])))
      break;
    CXMutexLock hold(frame_lock_);
    // Wraps back to the first frame: with three frames, current_ runs 0, 1, 2, 0.
    current_ = (current_ + 1) % count;
    shown = current_;
    Notify();
  }
  return 0;
}

}  // namespace tavrin
