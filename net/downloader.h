// CDownloader: the one object through which the installer gets the package onto the disk. It
// runs the address query, reuses a package an earlier run recorded, creates and pre-sizes the
// package file, fetches it in segments with one CDownloadThread each, checks it against the
// gateway's MD5, records it in the settings file and reports the download events.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/support/xmutex.h"
#include "net/download_sources.h"
#include "net/download_thread.h"
#include "net/package_signature.h"
#include "net/query_url_info_thread.h"

namespace tavrin {

class IOstrelStream;

class IDownloader {
 public:
  // Slot order is part of the contract with the progress page.
  // True when the download is under way or already finished; false when starting failed.
  virtual bool Start() = 0;                           // 0
  virtual bool Reserved1() = 0;                       // 1: no operation, false
  virtual bool Reserved2() = 0;                       // 2: no operation, false
  virtual bool Reserved3() = 0;                       // 3: no operation, false
  // Percentage 0..100 of the bytes written so far.
  virtual int32_t GetProgress() = 0;                  // 4
  // The state after this check (DownloaderState).
  virtual int32_t Poll() = 0;                         // 5
  // Destroys and frees the object.
  virtual void Release() = 0;                         // 6
  // The package file path; empty until known.
  virtual std::wstring GetFilePath() = 0;             // 7
  // A download address to show the user: the query's first address, else the fallback.
  virtual std::string GetUrl() = 0;                   // 8

 protected:
  ~IDownloader() = default;
};

enum DownloaderState : int32_t {
  kDownloaderCreated = 0,
  kDownloaderRunning = 1,  // address query or transfer
  kDownloaderDestroying = 3,
  kDownloaderReady = 4,    // package downloaded and verified, or reused
  kDownloaderFailed = 5,
};

class CDownloader final : public IDownloader, public IUrlInfoReceiver, public IDownloadSink {
 public:
  static constexpr int32_t kSegmentCount = 2;
  static constexpr int32_t kWorkerTimeoutMs = 2000;  // receive and send time-out of each worker
  static constexpr int32_t kAttemptLimit = 20;       // attempts per worker
  static constexpr uint32_t kQueryStartPollMs = 5;   // while waiting for the query to start
  static constexpr uint32_t kWorkerEndWaitMs = 1;    // Poll's look at each running worker

  // Starts Winsock 1.1 for the object's lifetime. Called on the page's thread.
  explicit CDownloader(const DownloadSources& sources);
  // State 3, then stops and joins the address query and every worker, releases the package
  // file and Winsock. The package file on disk stays.
  ~CDownloader();
  CDownloader(const CDownloader&) = delete;
  CDownloader& operator=(const CDownloader&) = delete;

  // IDownloader. Start, GetProgress, Poll, GetFilePath, GetUrl and Release are called on the
  // page's threads (Poll on the progress tick's timer thread); Start, Poll and destruction are
  // serialised by control_lock_.
  bool Start() override;
  bool Reserved1() override { return false; }
  bool Reserved2() override { return false; }
  bool Reserved3() override { return false; }
  int32_t GetProgress() override;
  int32_t Poll() override;
  void Release() override;
  std::wstring GetFilePath() override;
  std::string GetUrl() override;

  // IUrlInfoReceiver: called on the address query thread at the end of its run.
  bool OnUrlInfo(const UrlInfo& result) override;

  // IDownloadSink: called on the transfer threads.
  bool WriteSegment(int32_t index, int64_t offset, const char* bytes, uint32_t count) override;

  // Tests.
  int32_t state() const { return state_.load(); }
  int64_t total_size() const { return total_size_.load(); }
  int64_t downloaded() const { return downloaded_.load(); }
  size_t segment_count() const { return segments_.size(); }
  // The recorded position of segment `index` (the next byte to fetch) and its last byte.
  int64_t segment_position(size_t index) const { return segments_[index]->position.load(); }
  int64_t segment_last(size_t index) const { return segments_[index]->last; }
  // What the last publisher check found (outcome kUnavailable before any check).
  PublisherCheck last_publisher_check();

 private:
  struct Segment {
    std::string address;
    std::unique_ptr<CDownloadThread> worker;  // may be none
    int64_t start = 0;                   // first byte
    std::atomic<int64_t> position{0};    // next byte to fetch; advanced under lock_ on writes
    int64_t last = 0;                    // last byte, inclusive
    bool complete() const { return position.load() > last; }
  };

  bool StartWorkers();
  void DestroyWorkers();
  // Reuse of a package recorded by an earlier run: against the gateway's version code after a
  // successful query, against the installed product's version after a failed one.
  bool TryReuse(bool after_failed_query);
  bool CheckPackage();
  // The publisher check of the package at `path` (open as `file`, or opened here for the check
  // when null); true when it may run. Always true when the deployment pins no publisher.
  bool CheckPublisher(const std::wstring& path, HANDLE file = nullptr);
  void RecordPackage();
  // Creates the package file anew (empty, then `length` bytes) and makes sure the package record
  // no longer names it. Raises when the file cannot be created or sized.
  void CreatePackageFile(int64_t length);
  void ReleasePackageFile();
  std::wstring PackageFileName(const UrlInfo& result);
  std::string GatewayMd5();

  const DownloadSources sources_;
  std::atomic<int32_t> state_{kDownloaderCreated};
  // Guards the package file and the write-side updates of downloaded_ and the segment positions
  // (the workers' seek-and-write and both counters together).
  CXMutex lock_;
  // Serialises Start, Poll and destruction against each other (page thread and timer thread).
  // Never held together with lock_, never taken by the query thread or the workers.
  CXMutex control_lock_;
  // Written by Start (before the query runs) and by OnUrlInfo; read by the page's threads once
  // the query has finished.
  std::wstring package_path_;
  std::atomic<int64_t> total_size_{0};
  std::atomic<int64_t> downloaded_{0};
  IOstrelStream* package_file_ = nullptr;  // owned; guarded by lock_ while workers run
  const int32_t segment_count_ = kSegmentCount;
  const int32_t worker_timeout_ms_ = kWorkerTimeoutMs;
  const int32_t attempt_limit_ = kAttemptLimit;
  std::unique_ptr<QueryUrlInfoThread> query_;
  std::vector<std::unique_ptr<Segment>> segments_;
  PublisherCheck last_publisher_check_;  // guarded by lock_
  bool winsock_started_ = false;
};

// Creates a downloader on the process-wide objects; null when the object cannot be allocated.
IDownloader* CreateDownloader();
// The same on the given sources (tests, benchmarks).
IDownloader* CreateDownloader(const DownloadSources& sources);

}  // namespace tavrin
