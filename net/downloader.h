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

#include "core/support/scoped_handle.h"
#include "core/support/xmutex.h"
#include "net/held_package.h"
#include "net/download_sources.h"
#include "net/download_thread.h"
#include "net/package_signature.h"
#include "net/query_url_info_thread.h"
#include "net/resume_record.h"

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
  // In state 4: the package file, checked and held open without write or delete sharing (see
  // net/held_package.h). The caller starts the package installer by its path and then destroys
  // it. A package that can no longer be held or fails its check again gives null and moves the
  // state to 5 (download failed; a later Start fetches it anew). Null in any other state.
  virtual std::unique_ptr<HeldPackageFile> TakeCheckedPackage() = 0;  // 9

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
  // The resume record beside the package is rewritten after at most this much time (ms) or this
  // many new bytes on disk, whichever comes first.
  static constexpr uint32_t kRecordIntervalMs = 500;
  static constexpr int64_t kRecordIntervalBytes = 1048576;
  // ... but never more often than this (ms): each rewrite first flushes the package file to the
  // disk, which a fast link would otherwise do many times a second.
  static constexpr uint32_t kRecordMinGapMs = 100;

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
  std::unique_ptr<HeldPackageFile> TakeCheckedPackage() override;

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
  // The bytes this run found on disk from an earlier run (0 when it started over).
  int64_t resumed_bytes() const { return resumed_bytes_.load(); }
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
  // Holds the finished package file and checks it (net/held_package.h); on success the held file
  // is kept in held_ until TakeCheckedPackage hands it over. False when it cannot be held or
  // fails; `md5_checked` tells whether the gateway's MD5 vouched for it.
  bool HoldAndCheckPackage(const std::wstring& path, bool* md5_checked);
  // Back to a fresh download after a failed check: workers destroyed, the package file created
  // anew at full length, every segment back at its start, nothing downloaded.
  void ResetForFreshDownload();
  // The publisher check of the package at `path` (open as `file`, or opened here for the check
  // when null); true when it may run. Always true when the deployment pins no publisher.
  bool CheckPublisher(const std::wstring& path, HANDLE file = nullptr);
  // Records the package in config.ini; called only for a package the gateway's MD5 vouched for.
  void RecordPackage();
  // Creates the package file anew (empty, then `length` bytes) and makes sure the package record
  // no longer names it. Raises when the file cannot be created or sized.
  void CreatePackageFile(int64_t length);
  void ReleasePackageFile();
  std::wstring PackageFileName(const UrlInfo& result);
  std::string GatewayMd5();

  // ---- The resume record (all of it under lock_) ----
  // Continues the transfer an earlier run recorded for this very package: true when the record
  // fits `facts` and the partial package file is there at its full length; the segments and
  // the package file are then set up from it. False leaves everything as it was.
  // `address` is this run's download address, which the continued segments use.
  bool TryResume(const ResumeFacts& facts, const std::vector<SegmentRange>& ranges,
                 const std::string& address);
  // Starts a record for the transfer about to begin (nothing without a gateway MD5).
  void BeginRecord(const ResumeFacts& facts, const std::string& address);
  // Writes the record when the interval has passed (or `now`), after flushing the package file
  // so that the record never claims bytes that are not on disk. Called with lock_ held.
  void UpdateRecordLocked(bool now);
  // Removes the record: the package is complete, failed its check, or is started over.
  void DiscardRecordLocked();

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
  // The checked package, held from its check until TakeCheckedPackage; guarded by lock_.
  std::unique_ptr<HeldPackageFile> held_;
  std::string held_md5_;  // the gateway MD5 held_ matched; empty when none vouched for it
  std::unique_ptr<QueryUrlInfoThread> query_;
  std::vector<std::unique_ptr<Segment>> segments_;
  PublisherCheck last_publisher_check_;  // guarded by lock_
  bool winsock_started_ = false;
  // The resume record: its path (package path + kResumeRecordSuffix), the open file (none when
  // no record is kept), the identity it carries, and when and at which total it was last
  // written. Guarded by lock_.
  std::wstring record_path_;
  ScopedFileHandle record_file_;
  ResumeRecord record_;
  bool record_known_ = false;  // record_ holds this transfer's identity
  uint32_t record_tick_ = 0;
  int64_t record_bytes_ = 0;
  // The validator sent as If-Range by workers that continue an earlier run's transfer.
  std::string if_range_;
  std::atomic<int64_t> resumed_bytes_{0};
};

// Creates a downloader on the process-wide objects; null when the object cannot be allocated.
IDownloader* CreateDownloader();
// The same on the given sources (tests, benchmarks).
IDownloader* CreateDownloader(const DownloadSources& sources);

}  // namespace tavrin
