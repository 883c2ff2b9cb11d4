/*
 * Runs one segment's transfer on its own thread. The constructor parses the address, resolves the
 * host, sets the time-outs, allocates the buffer and only then resumes the thread, so Run finds
 * all of them in place. Each attempt in Run opens a connection and sends a ranged GET from
 * position_. ReceivePhase then scans the reply head, passes body bytes through AcceptBody into the
 * buffer, and WriteOut hands them to the sink. Because position_ moves only as bytes are accepted,
 * a retry asks for exactly the next missing byte. state_ is shared with the destructor and with
 * state() callers; a cancel request is noticed at every send, receive and pause slice.
 */
#include "net/download_thread.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/support/failure.h"
#include "core/support/support_log.h"
#include "net/download_rules.h"
#include "telemetry/logger_server.h"

namespace tavrin {
namespace {

// Process-wide switches that only the constructor reads, so they affect only threads created after
// they are set.
std::atomic<bool> g_fail_buffer_allocation{false};
std::atomic<int> g_receive_chunk{0};  // 0: CDownloadThread::kReceiveChunk

constexpr int kPauseSliceMs = 10;  // how often a pause looks at the cancel request

// Clears the logger's properties first, so none left from an earlier event go out with this one.
void ReportTransferError(const char* status) {
  ILoggerServer& logger = LoggerServer();
  logger.ClearProperties();
  logger.SetStringProperty("error_type", "下载线程出错");
  logger.SetStringProperty("error_status", status);
  logger.SendEvent("vSoftDownloadError");
}

}  // namespace

void CDownloadThread::FailBufferAllocationForTesting(bool fail) {
  g_fail_buffer_allocation = fail;
}

void CDownloadThread::SetReceiveChunkForTesting(int bytes) {
  // Clamps to 0..kBufferSize: 2,000,000 becomes 1048576, and -5 becomes 0, which restores
  // kReceiveChunk.
  g_receive_chunk = std::max(0, std::min<int>(bytes, static_cast<int>(kBufferSize)));
}

CDownloadThread::CDownloadThread(const std::string& url, int32_t timeout_ms,
                                 int32_t attempt_limit, int64_t first, int64_t last,
                                 IDownloadSink& downloader, int32_t index,
                                 const std::string& if_range)
    : attempt_limit_(attempt_limit),
      position_(first),
      last_(last),
      origin_(first),
      downloader_(downloader),
      index_(index),
      if_range_(if_range),
      receive_chunk_(static_cast<uint32_t>(g_receive_chunk.load() > 0 ? g_receive_chunk.load()
                                                                       : kReceiveChunk)) {
  address_ = ParseUrl(url);
  LoadResolverSettings();
  ResolveWithSwitch(address_.host, address_.port);
  SetReceiveTimeout(timeout_ms);
  SetSendTimeout(timeout_ms);
  // A missing buffer makes the run fail before it receives anything (see Run).
  if (!g_fail_buffer_allocation.load())
    buffer_.reset(new (std::nothrow) char[kBufferSize]);
  Resume();
}

CDownloadThread::~CDownloadThread() {
  // Set unconditionally so that Pause and ThrowIfCancelled end the run. The thread is joined
  // before Close, so no connection is left open after destruction.
  state_ = kCancelRequested;
  WaitForExit();
  Close();
}

void CDownloadThread::ThrowIfCancelled() const {
  if (state_.load() == kCancelRequested)
    throw Failure("User cancel thread");
}

void CDownloadThread::Pause(int milliseconds) const {
  // Sleeps in 10 ms slices, so a cancel ends a pause within one slice; a 25 ms pause sleeps 10, 10
  // and 5.
  for (int slept = 0; slept < milliseconds && state_.load() != kCancelRequested;
       slept += kPauseSliceMs) {
    ::Sleep(static_cast<DWORD>(std::min(kPauseSliceMs, milliseconds - slept)));
  }
}

int32_t CDownloadThread::Run() {
  Pause(kFirstPauseMs);
  int connect_failures = 0;
  try {
    if (!buffer_)
      throw Failure("receive buffer allocation failed");
    // Nothing is left to fetch when first is past last, for example first 100 with last 99.
    if (position_ > last_) {  // nothing left to fetch
      state_ = kComplete;
      return 0;
    }
    // A failed connect also uses up an attempt, because continue advances the loop. Eleven failed
    // connects in a row raise even when attempts remain.
    for (int32_t attempt = 1; attempt <= attempt_limit_; ++attempt) {
      ThrowIfCancelled();
      try {
        Open();
      } catch (const std::exception& error) {
        SupportLog("transfer", "segment %d: connect to %s:%u failed (%s), %d in a row",
                   static_cast<int>(index_), address_.host.c_str(),
                   static_cast<unsigned>(address_.port), error.what(), connect_failures + 1);
        if (++connect_failures > kConnectFailuresAllowed) {
          ReportTransferError("连接错误");
          throw;
        }
        Pause(kConnectPauseMs);
        continue;
      }
      // The count is reset here, so only consecutive connect failures are counted.
      connect_failures = 0;
      SupportLog("transfer", "segment %d attempt %d: GET http://%s:%u%s bytes %lld-%lld%s%s",
                 static_cast<int>(index_), static_cast<int>(attempt), address_.host.c_str(),
                 static_cast<unsigned>(address_.port), address_.path.c_str(),
                 static_cast<long long>(position_), static_cast<long long>(last_),
                 if_range_.empty() ? "" : ", If-Range ", if_range_.c_str());
      const int64_t before = position_;
      // This is the cause logged if SendRequest fails; ReceivePhase replaces it with its own.
      end_cause_ = "send failed";
      if (SendRequest() && ReceivePhase()) {
        int32_t running = kRunning;
        // Uses compare-exchange so that a cancel request (3) made meanwhile is not overwritten by
        // complete.
        state_.compare_exchange_strong(running, kComplete);
      }
      // Each attempt uses a fresh connection.
      Close();
      if (state_.load() == kComplete) {
        SupportLog("transfer", "segment %d complete: %lld bytes written by this run",
                   static_cast<int>(index_), static_cast<long long>(written_));
        return 0;
      }
      SupportLog("transfer", "segment %d attempt %d ended at byte %lld (%lld new): %s; retrying",
                 static_cast<int>(index_), static_cast<int>(attempt),
                 static_cast<long long>(position_), static_cast<long long>(position_ - before),
                 end_cause_.c_str());
      Pause(kRetryPauseMs);
    }
    // This is reached only when every attempt ended without completing.
    ReportTransferError("重试超过最大次数");
    throw Failure("download failed");
  } catch (const std::exception& error) {
    SupportLog("transfer", "segment %d stops at byte %lld: %s", static_cast<int>(index_),
               static_cast<long long>(position_), error.what());
    int32_t running = kRunning;
    state_.compare_exchange_strong(running, kFailed);  // a cancel request keeps its 3
    Close();
    return -1;
  } catch (...) {
    int32_t running = kRunning;
    state_.compare_exchange_strong(running, kFailed);  // a cancel request keeps its 3
    Close();
    return -1;
  }
}

bool CDownloadThread::SendRequest() {
  // The range starts at position_, so a retry never asks again for bytes already accepted.
  const std::string request = BuildRangeRequest(address_.host, address_.path, position_, last_,
                                                    if_range_);
  size_t sent = 0;
  while (sent < request.size()) {
    ThrowIfCancelled();
    // Sends at most kSendChunk bytes per call; a 1500-byte request goes out as 1024 and then 476
    // when each send takes its whole piece.
    const int piece = static_cast<int>(std::min<size_t>(kSendChunk, request.size() - sent));
    const int n = SendSome(request.data() + sent, piece);
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool CDownloadThread::ReceivePhase() {
  // Body bytes from an earlier attempt were written out when it ended, so only reply-head bytes
  // are dropped here.
  fill_ = 0;
  skip_ = 0;
  header_pending_ = true;
  last_write_out_ = ::GetTickCount();
  for (;;) {
    ThrowIfCancelled();
    // Limited by the free space: with fill_ at 900,000 the call asks for 148,576 bytes, not
    // 262,144.
    const int want = static_cast<int>(std::min<uint32_t>(receive_chunk_, kBufferSize - fill_));
    const int received = ReceiveSome(buffer_.get() + fill_, want);
    if (received <= 0) {
      end_cause_ = received == 0 ? "closed by the server" : "receive failed or timed out";
      // Closed, timed out or broken: keep what arrived, the next attempt asks from there on.
      if (!header_pending_)
        WriteOut();
      return false;
    }
    if (header_pending_) {
      fill_ += static_cast<uint32_t>(received);
      // The whole head so far is rescanned after every receive until it is complete.
      const ReplyHead head = ScanReplyHead(buffer_.get(), fill_, position_);
      if (head.kind != ReplyHeadKind::kIncomplete) {
        SupportLog("transfer", "segment %d: reply status %d%s%s", static_cast<int>(index_),
                   head.status, head.location.empty() ? "" : ", Location ",
                   head.location.c_str());
        end_cause_ = "status " + std::to_string(head.status);
      }
      switch (head.kind) {
        case ReplyHeadKind::kIncomplete:
          continue;
        case ReplyHeadKind::kTooLong:
        case ReplyHeadKind::kNotData:
          // Ends this attempt; Run retries after its pause.
          return false;
        case ReplyHeadKind::kBadStatusLine:
          // Escapes Run's attempt loop: the segment fails without retrying.
          throw Failure("bad reply status line");
        case ReplyHeadKind::kRedirect:
          if (!head.location.empty()) {
            // The new address serves every later attempt. Following the redirect costs one
            // attempt.
            address_ = ParseUrl(head.location);
            Resolve(address_.host, address_.port);
          }
          return false;
        case ReplyHeadKind::kData:
          break;
      }
      header_pending_ = false;
      skip_ = head.skip;
      const uint32_t body = fill_ - static_cast<uint32_t>(head.body_offset);
      // The body that came with the head moves to the buffer's start. With a 300-byte head and
      // 1000 bytes received, 700 bytes move to offset 0.
      std::memmove(buffer_.get(), buffer_.get() + head.body_offset, body);
      // AcceptBody reads its bytes at buffer_ + fill_, so fill_ must be 0 here.
      fill_ = 0;
      AcceptBody(body);
    } else {
      AcceptBody(static_cast<uint32_t>(received));
    }
    // The unsigned tick difference stays correct across the counter's wraparound.
    if (fill_ == kBufferSize || position_ > last_ ||
        ::GetTickCount() - last_write_out_ >= kWriteOutIntervalMs)
      WriteOut();
    if (position_ > last_)
      return true;
  }
}

void CDownloadThread::AcceptBody(uint32_t count) {
  char* const bytes = buffer_.get() + fill_;
  // Drops bytes that come before the requested range: skip 500 with count 300 drops all 300 and
  // leaves 200 to skip.
  if (skip_ > 0) {
    const uint32_t dropped = static_cast<uint32_t>(std::min<int64_t>(skip_, count));
    std::memmove(bytes, bytes + dropped, count - dropped);
    count -= dropped;
    skip_ -= dropped;
  }
  // Bytes beyond the segment's last byte belong to another segment or to nobody.
  const int64_t room = last_ + 1 - position_;
  if (static_cast<int64_t>(count) > room)
    count = static_cast<uint32_t>(std::max<int64_t>(room, 0));
  fill_ += count;
  position_ += count;
}

void CDownloadThread::WriteOut() {
  // This happens, for example, when an attempt ends right after the reply head.
  if (fill_ == 0)
    return;
  // origin_ + written_ is the file offset of the buffer's first byte, because accepted bytes are
  // written strictly in order. The sink refuses any other offset.
  if (!downloader_.WriteSegment(index_, origin_ + written_, buffer_.get(), fill_)) {
    ReportTransferError("写文件出错");
    // Raising ends the run with no retry, since a write failure would repeat.
    throw Failure(" write file failed");
  }
  written_ += fill_;
  fill_ = 0;
  last_write_out_ = ::GetTickCount();
}

}  // namespace tavrin
