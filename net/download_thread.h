// CDownloadThread: fetches one segment of the package with ranged GET requests on its own
// thread, writes what arrives into the downloader's package file at the segment's offsets and
// resumes from the exact byte after a broken connection, up to its attempt limit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/support/thread.h"
#include "net/tcp_client.h"
#include "net/url.h"

namespace tavrin {

// What a transfer thread needs from its downloader.
class IDownloadSink {
 public:
  // Writes `count` bytes at `offset` of the package file and, only when every byte was
  // written, advances the downloaded total and the recorded position of segment `index` by
  // `count`; all of it under the downloader's lock. False when the file could not be written
  // completely. Called on the transfer threads.
  virtual bool WriteSegment(int32_t index, int64_t offset, const char* bytes, uint32_t count) = 0;

 protected:
  ~IDownloadSink() = default;
};

class CDownloadThread final : public COstrelBasedThread, public CTCPClient {
 public:
  enum State : int32_t {
    kRunning = 1,
    kCancelRequested = 3,
    kComplete = 4,
    kFailed = 5,
  };

  static constexpr uint32_t kBufferSize = 1048576;  // bytes; written out when full
  // Bytes asked per receive call. Each call costs a round trip to the system (under Wine, to
  // its server), so the transfer asks for much; a call returns what has arrived, so a larger
  // size changes neither the requests, the bytes written, the buffer's write-outs (the progress)
  // nor the time-outs and cancel checks, which stay once per call. On a fast link a quarter of
  // the buffer per call needs about a quarter of the calls that 64 KiB did; asking for more
  // saved little more.
  static constexpr int kReceiveChunk = 256 * 1024;
  static constexpr int kSendChunk = 1024;           // bytes per send call
  static constexpr int kFirstPauseMs = 10;          // before the first attempt
  static constexpr int kRetryPauseMs = 500;         // after an attempt that did not complete
  static constexpr int kConnectPauseMs = 10;        // after a failed connect
  static constexpr int kConnectFailuresAllowed = 10;  // in a row; the next one fails the thread
  // A buffer that holds body bytes is written out at least this often (ms), so that what the
  // downloader records as written never lags far behind what arrived on a slow link.
  static constexpr uint32_t kWriteOutIntervalMs = 500;

  // Fetches bytes `first` .. `last` (inclusive) of `url` for segment `index` of `downloader`.
  // `timeout_ms` is the receive and the send time-out of every connection. Runs on the thread
  // that starts the workers (the address query thread or the page's thread): splits the URL
  // (a bad one is reported and raises "init url failed"), resolves the host (with the switch to
  // the own DNS query), allocates the buffer and resumes the thread. Any failure raises to the
  // creator; the thread then ends without running. A non-empty `if_range` (the download host's
  // validator, when the transfer continues an earlier run's) goes out with every request.
  CDownloadThread(const std::string& url, int32_t timeout_ms, int32_t attempt_limit,
                  int64_t first, int64_t last, IDownloadSink& downloader, int32_t index,
                  const std::string& if_range = std::string());
  // Asks the run to stop and waits without limit until it has ended: within one receive
  // time-out or one connect. Called by the downloader on its own thread.
  ~CDownloadThread() override;

  // The thread body: 0 when the segment is complete, -1 otherwise.
  int32_t Run() override;

  // One of State. Callable from any thread.
  int32_t state() const { return state_.load(); }

  // Tests: makes the receive buffer allocation fail (or work again with false). Set before the
  // thread is created.
  static void FailBufferAllocationForTesting(bool fail);
  // Benchmarks and tests: bytes asked per receive call by threads created afterwards (1 to
  // kBufferSize); 0 restores kReceiveChunk.
  static void SetReceiveChunkForTesting(int bytes);

 private:
  bool SendRequest();
  bool ReceivePhase();
  // Takes `count` body bytes that sit at buffer_ + fill_: drops those before the asked range and
  // those beyond the segment's last byte, keeps the rest.
  void AcceptBody(uint32_t count);
  void WriteOut();
  void ThrowIfCancelled() const;
  // Sleeps `milliseconds`, waking early when a cancel is requested.
  void Pause(int milliseconds) const;

  std::atomic<int32_t> state_{kRunning};
  std::unique_ptr<char[]> buffer_;  // kBufferSize bytes; null when the allocation failed
  uint32_t fill_ = 0;               // bytes in the buffer not yet written
  UrlParts address_;                // replaced on redirect
  const int32_t attempt_limit_;
  int64_t position_;      // offset of the next byte to request and receive
  const int64_t last_;    // offset of the segment's last byte, inclusive
  const int64_t origin_;  // the first byte offset of this thread's run
  int64_t written_ = 0;   // bytes written to the file by this thread (from origin_ on)
  int64_t skip_ = 0;      // body bytes still to drop before the range (a reply of the whole file)
  IDownloadSink& downloader_;
  const int32_t index_;
  bool header_pending_ = false;
  const std::string if_range_;
  std::string end_cause_;  // why the current attempt ended, for the support log
  uint32_t last_write_out_ = 0;  // tick count of the last write-out (or of the phase's start)
  const uint32_t receive_chunk_;  // kReceiveChunk unless a benchmark chose another
};

}  // namespace tavrin
