// QueryUrlInfoThread: before a download, finds out on its own thread which address really
// serves the package, how large it is and what the file is to be called. It waits for the
// package information, asks each offered address with HEAD requests (following redirects), and
// falls back to the fixed package address on the maker's CDN when the information gives none.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/support/thread.h"
#include "net/download_sources.h"
#include "net/http_reply.h"
#include "net/url.h"

namespace tavrin {

class IPkgInfo;

// The query's result.
struct UrlInfo {
  int64_t size = 0;                    // package size in bytes; 0 until known
  std::wstring file_name;              // a bare file name for the package; empty until known
  std::vector<std::string> addresses;  // final addresses (after redirects) that answered
  // The validators of the answer that fixed the size ("ETag:" and "Last-Modified:" values as
  // sent); empty when the host gave none. A later run compares them before it continues a
  // transfer of this package.
  std::string etag;
  std::string last_modified;
};

// Receives the result at the end of the query's run.
class IUrlInfoReceiver {
 public:
  // Called once, on the query thread, at the end of every run (however incomplete the result).
  // The result stays valid for the life of the thread object.
  virtual bool OnUrlInfo(const UrlInfo& result) = 0;

 protected:
  ~IUrlInfoReceiver() = default;
};

class QueryUrlInfoThread final : public COstrelBasedThread {
 public:
  static constexpr uint32_t kPackageInfoWaitMs = 9999;  // the wait ends once more has passed
  static constexpr int kHeadAttempts = 10;              // per address
  static constexpr int kHeadPauseMs = 100;              // between HEAD attempts
  static constexpr int32_t kHeadTimeoutMs = 3000;       // receive and send time-outs
  // A redirect chain longer than this, or one that returns to an address it asked before, counts
  // as an answer without header lines.
  static constexpr int kMaxRedirects = 5;
  // The network probe rounds of the wait for the package information are at least this far
  // apart: on a fast network a round takes microseconds, and nothing else paces the loop.
  static constexpr uint32_t kProbeRoundMinMs = 100;

  // Created suspended; the creator calls Resume() and waits for started(). `receiver` and the
  // objects of `sources` must outlive the thread object.
  QueryUrlInfoThread(IUrlInfoReceiver& receiver, const DownloadSources& sources);
  // Requests a stop and waits without limit for the run to end (it notices the request at its
  // next check point: before each probe, each HEAD attempt and each address). Called on the
  // downloader's thread.
  ~QueryUrlInfoThread() override;

  int32_t Run() override;

  // Plain flags, set by the run; callable from any thread.
  bool started() const { return started_.load(); }
  // Set after the receiver has had the result.
  bool finished() const { return finished_.load(); }
  // The result; stable once finished() is true.
  const UrlInfo& result() const { return result_; }

 private:
  bool AskPackageInformation();
  void WaitForPackageInformation(IPkgInfo& info);
  bool ProbeNetwork();
  bool ProbeHost(const std::string& host) const;
  bool QueryAddress(const std::string& address, const std::string& version);
  // The header lines of the final answer for `*address` (replaced by the address that finally
  // answered after redirects); no lines for a 4xx/5xx, no answer or a redirect loop.
  ReplyHeader HeaderQuery(std::string* address);
  ReplyHeader HeadWithAttempts(const UrlParts& parts);
  void ThrowIfStopRequested() const;
  void Pause(uint32_t milliseconds) const;

  std::atomic<bool> stop_requested_{false};
  IUrlInfoReceiver& receiver_;
  const DownloadSources sources_;
  UrlInfo result_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  UrlParts current_;  // the address being asked
};

}  // namespace tavrin
