// The animated banner (type 4): a picture widget that, on a worker thread of its own, asks the
// gateway's installer configuration for the address of an animated picture, downloads and
// decodes it, and then advances its frames for as long as it lives, asking its window to
// repaint after each frame. Until then, and whenever a step fails, it shows a fallback picture.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/support/thread.h"
#include "core/support/xmutex.h"
#include "ui/image_resource.h"

namespace tavrin {

// One GET: the body of `path` from host:port (the Host header is `host`). Raises on any network
// failure; a reply other than 200 gives an empty body. Called on the banner's thread.
using BannerFetch =
    std::function<std::string(const std::string& host, uint16_t port, const std::string& path)>;

// The program's HTTP client (one attempt, CTCPHttp::GetBody). Its send and receive time-outs are
// 5000 ms, so that a server that stops answering cannot hold the banner's owner (and with it the
// program's exit) for ever.
std::string FetchWithHttpClient(const std::string& host, uint16_t port, const std::string& path);

class CMovieResource : public CImageResource {
 public:
  // `notify`: the window that shows the banner and receives WM_MOVIE_FRAME. The configuration
  // request goes to config_host:config_port with `config_path`; an empty host sends nothing.
  // `fallback` is borrowed from the skin store. The worker thread starts at once and waits for
  // the first Draw. `fetch` replaces the HTTP client (tests).
  CMovieResource(HWND notify,
                 const std::string& config_host,
                 uint16_t config_port,
                 const std::string& config_path,
                 Gdiplus::Image* fallback,
                 int32_t id,
                 const WidgetStyles* styles = nullptr,
                 BannerFetch fetch = FetchWithHttpClient);
  // Stops the thread and waits for it (it may be inside a request).
  ~CMovieResource() override;

  // The first Draw lets the thread start fetching. Draws the background and border, then the
  // current frame of the animation, or the fallback picture while there is none.
  bool Draw(HDC dc) override;
  bool SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

  // While set, frames still advance but no repaint is requested. UI thread.
  void SetNotificationSuppressed(bool suppressed) { suppressed_.store(suppressed); }
  bool notification_suppressed() const { return suppressed_.load(); }

  // Observers (any thread).
  bool has_animation() const;
  uint32_t frame_count() const;
  uint32_t current_frame() const;
  // Frame delays in hundredths of a second as read from the picture.
  std::vector<uint32_t> frame_delays() const;
  bool thread_running() const { return thread_ && thread_->IsRunning(); }

 protected:
  void RecomputePictureRects() override;

 private:
  class AnimationThread : public COstrelBasedThread {
   public:
    explicit AnimationThread(CMovieResource* owner) : owner_(owner) {}
    ~AnimationThread() override { WaitForExit(); }
    int32_t Run() override { return owner_->RunAnimation(); }

   private:
    CMovieResource* owner_;
  };

  // The thread body.
  int32_t RunAnimation();
  std::string FetchOrEmpty(const std::string& host, uint16_t port, const std::string& path);
  // Decodes the picture and reads its frames; true when something was decoded.
  bool Decode(const std::string& bytes);
  void Notify();
  // Sleeps `milliseconds` in short steps; false when stopped meanwhile.
  bool PauseUnlessStopped(uint32_t milliseconds);

  std::atomic<bool> stop_{false};     // written by the destructor
  std::atomic<bool> started_{false};  // written by the first Draw
  std::atomic<bool> suppressed_{false};
  // Serialises drawing and frame changes; also guards the animation fields below.
  mutable CXMutex frame_lock_;
  HWND notify_;
  std::string config_host_;
  uint16_t config_port_;
  std::string config_path_;
  BannerFetch fetch_;
  Gdiplus::Image* fallback_;
  // Guarded by frame_lock_.
  std::unique_ptr<Gdiplus::Image> animation_;
  GUID dimension_{};
  std::vector<uint32_t> delays_;  // hundredths of a second, one per frame
  uint32_t frame_count_ = 0;
  uint32_t current_ = 0;
  // Last: created after every field it reads, stopped first.
  std::unique_ptr<AnimationThread> thread_;
};

}  // namespace tavrin
