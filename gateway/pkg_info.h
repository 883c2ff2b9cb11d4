// The package information: what the gateway offers for this machine (version code, download
// addresses, MD5, download and installation sizes). One process-wide record, filled once by
// CReadPkgInfoThread; readers poll its state and read its fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/support/xmutex.h"
#include "gateway/info_state.h"
#include "gateway/package_reply.h"

namespace tavrin {

class IPkgInfo : public IInfoState {
 public:
  // Sizes in bytes; before the reply (and when it gave 0) the initial sizes of this system,
  // never 0. Read without the lock, from any thread.
  virtual int64_t GetPackageSize() = 0;
  virtual int64_t GetInstallationSize() = 0;
  // The texts below are read under the lock and point into the record: they stay valid because
  // the record is written once. Null when the text is empty.
  virtual const char* GetVersionCode() = 0;
  virtual int32_t GetDownloadUrlCount() = 0;
  // Null when `index`, taken as unsigned, is not below the count.
  virtual const char* GetDownloadUrl(int32_t index) = 0;
  virtual const char* GetMd5() = 0;
  // Clears every text and the address list and sets both sizes to 0. Not used in the normal flow;
  // no reader may hold a text pointer across it.
  virtual void Reset() = 0;

 protected:
  ~IPkgInfo() = default;
};

class CPkgInfo : public IPkgInfo {
 public:
  // Starts pending, with the initial sizes of a 64-bit or a 32-bit system and empty texts.
  explicit CPkgInfo(bool windows64);
  virtual ~CPkgInfo() = default;
  CPkgInfo(const CPkgInfo&) = delete;
  CPkgInfo& operator=(const CPkgInfo&) = delete;

  int32_t GetState() override;
  int64_t GetPackageSize() override;
  int64_t GetInstallationSize() override;
  const char* GetVersionCode() override;
  int32_t GetDownloadUrlCount() override;
  const char* GetDownloadUrl(int32_t index) override;
  const char* GetMd5() override;
  void Reset() override;

  // Called by the reader thread: copies a parsed reply in under the lock and orders the
  // addresses by weight, highest first.
  void Update(const PackageReply& reply);
  // Called by the reader thread once it is done (kInfoDone) or has failed (kInfoFailed). Only
  // the first call counts: the state never moves back.
  void Publish(InfoState state);

  const PackageSizes& initial_sizes() const { return initial_; }

 private:
  std::atomic<int32_t> state_{kInfoPending};
  CXMutex lock_;  // guards the texts and the address list (the sizes are atomic)
  std::string software_code_;
  std::string version_code_;
  // Atomic so that a 64-bit read on this 32-bit program is never torn.
  std::atomic<int64_t> package_size_;
  std::atomic<int64_t> installation_size_;
  std::string md5_;
  std::vector<DownloadAddress> addresses_;
  const PackageSizes initial_;
};

// The process-wide record. The first call creates it with this system's initial sizes and starts
// its reader thread; later calls return the same record. Null when the thread cannot be created
// (the next call tries again). Callable from any thread; creation happens once even when several
// threads ask at once.
IPkgInfo* GetPkgInfo();

// Called once by start-up as the process ends: asks the reader thread to stop and waits at most
// about 100 ms (a stop between attempts ends it at once). A thread that is still inside an
// attempt is left to the end of the process together with its record rather than being waited
// for, killed or having its record freed under it; false then. A later GetPkgInfo starts afresh.
bool ShutdownPkgInfo();

}  // namespace tavrin
