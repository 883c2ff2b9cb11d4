/*
 * Implements the package record and its process-wide slot. GetPkgInfo makes the record and a
 * CReadPkgInfoThread through one static InfoHolder, and that thread alone fills the record: Update
 * copies a parsed reply in, then Publish moves the state off pending. Texts and the address list
 * are read and written under lock_. The two sizes are atomics read without it. ShutdownPkgInfo
 * hands the slot's contents to the holder's Shutdown.
 */
#include "gateway/pkg_info.h"

#include <memory>

#include "core/support/system_info.h"
#include "gateway/info_holder.h"
#include "gateway/read_pkg_info_thread.h"

namespace tavrin {
namespace {

InfoHolder<CPkgInfo, CReadPkgInfoThread>& Holder() {
  static InfoHolder<CPkgInfo, CReadPkgInfoThread> holder;  // made once, thread-safely
  return holder;
}

}  // namespace

// InitialPackageSizes only picks one of two constants, so the three calls agree; on 64-bit that is
// 73064448 for the download and 162037760 for installation.
CPkgInfo::CPkgInfo(bool windows64)
    : package_size_(InitialPackageSizes(windows64).package_size),
      installation_size_(InitialPackageSizes(windows64).installation_size),
      initial_(InitialPackageSizes(windows64)) {}

int32_t CPkgInfo::GetState() {
  return state_.load();
}

int64_t CPkgInfo::GetPackageSize() {
  return package_size_.load();
}

int64_t CPkgInfo::GetInstallationSize() {
  return installation_size_.load();
}

const char* CPkgInfo::GetVersionCode() {
  CXMutexLock hold(lock_);
  return version_code_.empty() ? nullptr : version_code_.c_str();
}

int32_t CPkgInfo::GetDownloadUrlCount() {
  CXMutexLock hold(lock_);
  return static_cast<int32_t>(addresses_.size());
}

const char* CPkgInfo::GetDownloadUrl(int32_t index) {
  CXMutexLock hold(lock_);
  // The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
  // rejects both negative and too-large indexes.
  const auto at = static_cast<uint32_t>(index);
  return at < addresses_.size() ? addresses_[at].url.c_str() : nullptr;
}

const char* CPkgInfo::GetMd5() {
  CXMutexLock hold(lock_);
  return md5_.empty() ? nullptr : md5_.c_str();
}

void CPkgInfo::Reset() {
  CXMutexLock hold(lock_);
  software_code_.clear();
  version_code_.clear();
  // Unlike a parsed reply, this leaves both sizes at 0, not at the initial sizes.
  package_size_ = 0;
  installation_size_ = 0;
  md5_.clear();
  addresses_.clear();
}

void CPkgInfo::Update(const PackageReply& reply) {
  CXMutexLock hold(lock_);
  software_code_ = reply.software_code;
  version_code_ = reply.version_code;
  package_size_ = reply.package_size;
  installation_size_ = reply.installation_size;
  md5_ = reply.md5;
  addresses_ = reply.addresses;
  // Sorting the stored copy keeps each reply's own order untouched and puts the highest weight at
  // index 0 for readers.
  SortAddressesByWeight(&addresses_);
}

void CPkgInfo::Publish(InfoState state) {
  int32_t pending = kInfoPending;
  // The exchange succeeds only while the state is still pending, so a second call leaves the first
  // result in place.
  state_.compare_exchange_strong(pending, state);
}

IPkgInfo* GetPkgInfo() {
  // The first lambda writes this flag and the second reads it; Get calls them in that order, and
  // only when no record exists yet.
  bool windows64 = false;  // asked once, on creation
  return Holder().Get(
      [&windows64] {
        windows64 = IsWindows64();
        return std::make_unique<CPkgInfo>(windows64);
      },
      [&windows64](CPkgInfo* record) {
        PkgInfoRequestSetup setup;
        setup.windows64 = windows64;
        return std::make_unique<CReadPkgInfoThread>(record, setup);
      });
}

bool ShutdownPkgInfo() {
  return Holder().Shutdown();
}

}  // namespace tavrin
