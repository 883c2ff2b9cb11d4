#include "net/downloader.h"

#include <winsock2.h>
#include <windows.h>

#include <new>

#include "core/store/app_info.h"
#include "core/store/settings_file.h"
#include "core/support/failure.h"
#include "core/support/file_stream.h"
#include "core/support/file_system.h"
#include "core/support/text_convert.h"
#include "core/support/text_util.h"
#include "gateway/pkg_info.h"
#include "core/store/package_name_rules.h"
#include "net/download_rules.h"
#include "telemetry/logger_server.h"

namespace tavrin {
namespace {

void ReportDownloadError(const char* status) {
  ILoggerServer& logger = LoggerServer();
  logger.ClearProperties();
  logger.SetStringProperty("error_type", "下载线程出错");
  logger.SetStringProperty("error_status", status);
  logger.SendEvent("vSoftDownloadError");
}

void ReportDownloadResult(const char* status, int32_t seconds) {
  ILoggerServer& logger = LoggerServer();
  logger.ClearProperties();
  logger.SetStringProperty("soft_download_status", status);
  logger.SetIntProperty("download_time", seconds);
  logger.SendEvent("pSoftDownloadResult");
}

// Whole seconds from the creation to the last write of the file (low 32 bits); 0 when the
// file cannot be opened or the last write is not later.
int32_t DownloadSeconds(const std::wstring& path) {
  try {
    CFileStream file(path, kStreamReadShared);
    int64_t created = 0, accessed = 0, written = 0;
    if (!file.GetTimes(&created, &accessed, &written) || written <= created)
      return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(written - created));
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

CDownloader::CDownloader(const DownloadSources& sources) : sources_(sources) {
  WSADATA data;
  winsock_started_ = ::WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

CDownloader::~CDownloader() {
  CXMutexLock control(control_lock_);
  state_ = kDownloaderDestroying;
  query_.reset();  // stops and joins; its OnUrlInfo may still start workers, destroyed next
  DestroyWorkers();
  ReleasePackageFile();
  {
    CXMutexLock hold(lock_);
    held_.reset();
  }
  if (winsock_started_)
    ::WSACleanup();
}

void CDownloader::Release() {
  delete this;
}

bool CDownloader::Start() {
  CXMutexLock control(control_lock_);
  const int32_t state = state_.load();
  if (state == kDownloaderRunning || state == kDownloaderReady)
    return true;
  ILoggerServer& logger = LoggerServer();
  logger.ClearProperties();
  logger.SendEvent("vSoftDownloadStart");

  if (!segments_.empty()) {
    // A transfer ran before and failed: continue the unfinished segments where they stopped.
    if (!StartWorkers())
      return false;
    state_ = kDownloaderRunning;
    return true;
  }
  query_.reset();
  try {
    query_.reset(new QueryUrlInfoThread(*this, sources_));
  } catch (const std::exception&) {
    return false;
  }
  // The run reads the state: it must say "running" before the thread starts.
  state_ = kDownloaderRunning;
  query_->Resume();
  while (!query_->started() && query_->IsRunning())
    ::Sleep(kQueryStartPollMs);
  if (!query_->started()) {  // the thread could not be created
    query_.reset();
    state_ = kDownloaderFailed;
    return false;
  }
  return true;
}

int32_t CDownloader::GetProgress() {
  const int64_t total = total_size_.load();
  if (total <= 0)
    return 0;
  const int64_t percent = downloaded_.load() * 100 / total;
  return static_cast<int32_t>(percent < 0 ? 0 : (percent > 100 ? 100 : percent));
}

int32_t CDownloader::Poll() {
  CXMutexLock control(control_lock_);
  if (state_.load() != kDownloaderRunning)
    return state_.load();
  // Every failure below moves 1 to 5 only: the query's end may have settled the state already.
  auto fail = [this] {
    int32_t running = kDownloaderRunning;
    state_.compare_exchange_strong(running, kDownloaderFailed);
    return state_.load();
  };
  if (!query_) {
    DestroyWorkers();
    return fail();
  }
  if (!query_->finished())
    return kDownloaderRunning;
  if (state_.load() != kDownloaderRunning)
    return state_.load();
  if (segments_.empty())
    return fail();

  bool any_running = false;
  for (const auto& segment : segments_) {
    if (segment->complete())
      continue;
    // A worker whose thread has ended (within 1 ms) stopped without finishing its segment,
    // unless it wrote the segment's last bytes during that wait.
    if (!segment->worker ||
        (segment->worker->WaitForExitFor(kWorkerEndWaitMs) && !segment->complete())) {
      DestroyWorkers();
      return fail();
    }
    any_running = true;
  }
  if (any_running)
    return kDownloaderRunning;

  ReleasePackageFile();
  std::wstring path;
  {
    CXMutexLock hold(lock_);
    path = package_path_;
  }
  bool md5_checked = false;
  if (!HoldAndCheckPackage(path, &md5_checked)) {
    ResetForFreshDownload();  // the next Start downloads the whole package again
    return fail();
  }
  DestroyWorkers();
  ReportDownloadResult("下载成功", DownloadSeconds(path));
  // Only a package the gateway's MD5 vouched for is recorded for later runs.
  if (md5_checked)
    RecordPackage();
  int32_t running = kDownloaderRunning;
  state_.compare_exchange_strong(running, kDownloaderReady);
  return state_.load();
}

void CDownloader::ResetForFreshDownload() {
  DestroyWorkers();
  {
    CXMutexLock hold(lock_);
    held_.reset();
  }
  if (segments_.empty())
    return;  // a reused package: the next Start asks anew
  try {
    CreatePackageFile(total_size_.load());
  } catch (const std::exception&) {
    // No package file: the next run's workers fail their first write-out.
  }
  CXMutexLock hold(lock_);
  for (const auto& segment : segments_)
    segment->position = segment->start;
  downloaded_ = 0;
}

bool CDownloader::HoldAndCheckPackage(const std::wstring& path, bool* md5_checked) {
  *md5_checked = false;
  std::unique_ptr<HeldPackageFile> package = HeldPackageFile::Open(path);
  if (!package)
    return false;
  const PackageCheck check = CheckHeldPackage(*package, GatewayMd5());
  if (!check.passed)
    return false;
  *md5_checked = check.md5_checked;
  CXMutexLock hold(lock_);
  held_ = std::move(package);
  return true;
}

std::unique_ptr<HeldPackageFile> CDownloader::TakeCheckedPackage() {
  CXMutexLock control(control_lock_);
  if (state_.load() != kDownloaderReady)
    return nullptr;
  std::wstring path;
  {
    CXMutexLock hold(lock_);
    if (held_)
      return std::move(held_);
    path = package_path_;
  }
  // Handed over before (an installer run that failed and is tried again): hold and check anew.
  bool md5_checked = false;
  if (HoldAndCheckPackage(path, &md5_checked)) {
    CXMutexLock hold(lock_);
    return std::move(held_);
  }
  // The file changed or vanished since its check: it is not run, and not offered again.
  SettingsFile* settings = sources_.settings;
  if (settings && EqualsIgnoreCaseAscii(settings->RecordedPath(), path))
    settings->StorePackageRecord(L"-", path, true);
  ResetForFreshDownload();
  state_ = kDownloaderFailed;
  return nullptr;
}

std::wstring CDownloader::GetFilePath() {
  CXMutexLock hold(lock_);
  return package_path_;
}

std::string CDownloader::GetUrl() {
  CXMutexLock control(control_lock_);
  if (query_ && query_->finished() && !query_->result().addresses.empty())
    return query_->result().addresses.front();
  return sources_.fallback_address;
}

bool CDownloader::OnUrlInfo(const UrlInfo& result) {
  try {
    if (state_.load() != kDownloaderRunning)
      return false;  // being destroyed
    if (result.size <= 0 || result.addresses.empty()) {
      ReportDownloadError("参数错误");
      TryReuse(true);
      return false;
    }
    if (TryReuse(false))
      return true;
    total_size_ = result.size;
    {
      CXMutexLock hold(lock_);
      if (package_path_.empty() && !sources_.package_folder.empty())
        package_path_ = sources_.package_folder + PackageFileName(result);
    }
    CreatePackageFile(result.size);
    const std::vector<SegmentRange> ranges = SplitSegments(result.size, segment_count_);
    segments_.clear();
    for (const SegmentRange& range : ranges) {
      auto segment = std::make_unique<Segment>();
      segment->address = result.addresses.front();
      segment->start = range.first;
      segment->position = range.first;
      segment->last = range.last;
      segments_.push_back(std::move(segment));
    }
    return StartWorkers();
  } catch (...) {
    // The state stays 1; the next Poll reports the failure (no segments, or no worker).
    return false;
  }
}

bool CDownloader::WriteSegment(int32_t index, int64_t offset, const char* bytes, uint32_t count) {
  CXMutexLock hold(lock_);
  if (!package_file_ || index < 0 || static_cast<size_t>(index) >= segments_.size() || count == 0)
    return false;
  Segment& segment = *segments_[static_cast<size_t>(index)];
  // Only the segment's next bytes, and never past its end.
  if (offset != segment.position.load() || offset + count - 1 > segment.last)
    return false;
  if (package_file_->Seek(offset, 0) != offset)
    return false;
  if (package_file_->Write(bytes, count) != static_cast<int32_t>(count))
    return false;  // a short write would leave a hole that the counters skip
  downloaded_ += count;
  segment.position += count;
  return true;
}

bool CDownloader::StartWorkers() {
  for (size_t i = 0; i < segments_.size(); ++i) {
    Segment& segment = *segments_[i];
    if (segment.complete())
      continue;
    segment.worker.reset();
    try {
      segment.worker = std::make_unique<CDownloadThread>(
          segment.address, worker_timeout_ms_, attempt_limit_, segment.position.load(),
          segment.last, *this, static_cast<int32_t>(i));
    } catch (...) {
      ReportDownloadError("创建线程出错");
      DestroyWorkers();
      return false;
    }
  }
  return true;
}

void CDownloader::DestroyWorkers() {
  for (const auto& segment : segments_)
    segment->worker.reset();  // each stops and joins
}

std::string CDownloader::GatewayMd5() {
  IPkgInfo* info = sources_.pkg_info ? sources_.pkg_info() : nullptr;
  const char* md5 = info ? info->GetMd5() : nullptr;
  return md5 ? std::string(md5) : std::string();
}

void CDownloader::RecordPackage() {
  std::wstring path;
  {
    CXMutexLock hold(lock_);
    path = package_path_;
  }
  const std::string md5 = GatewayMd5();
  if (!md5.empty() && !path.empty() && sources_.settings)
    sources_.settings->StorePackageRecord(Utf8ToWide(md5), path, true);
}

bool CDownloader::TryReuse(bool after_failed_query) {
  SettingsFile* settings = sources_.settings;
  IAppInfo* app = sources_.app_info;
  if (!settings || !app)
    return false;
  const std::wstring path = settings->RecordedPath();
  const std::wstring md5 = settings->RecordedMd5();
  // The record can be written by any process of the user: a path that is not a package file
  // directly in the package folder is not even read.
  if (!IsRecordedPackagePath(path, sources_.package_folder))
    return false;
  const std::wstring file_version = app->GetFileProductVersion(path);
  if (!after_failed_query) {
    IPkgInfo* info = sources_.pkg_info ? sources_.pkg_info() : nullptr;
    const char* code = info ? info->GetVersionCode() : nullptr;
    const std::wstring version = AnsiToWide(code ? code : "");
    if (version.empty() || !VersionAtLeast(file_version, version))
      return false;
  } else if (!app->GetAppPath().empty() && !VersionAtLeast(file_version, app->GetAppVersion())) {
    return false;
  }
  // Reuse needs the gateway's MD5: the record and the folder can be written by any process of
  // the user, so only a file whose content the gateway vouches for is handed over as ready.
  const std::string gateway_md5 = GatewayMd5();
  if (gateway_md5.empty() || Utf8ToWide(gateway_md5) != md5)
    return false;
  bool md5_checked = false;
  if (!HoldAndCheckPackage(path, &md5_checked) || !md5_checked) {
    CXMutexLock hold(lock_);
    held_.reset();
    return false;
  }
  {
    CXMutexLock hold(lock_);
    package_path_ = path;
  }
  int32_t running = kDownloaderRunning;
  if (!state_.compare_exchange_strong(running, kDownloaderReady)) {
    CXMutexLock hold(lock_);
    held_.reset();
    return false;
  }
  ReportDownloadResult("存在本地文件", -1);
  return true;
}

void CDownloader::CreatePackageFile(int64_t length) {
  ReleasePackageFile();
  std::wstring path;
  {
    CXMutexLock hold(lock_);
    path = package_path_;
  }
  if (path.empty())
    throw Failure("no package path");
  MakeDirectories(sources_.package_folder);
  std::unique_ptr<CFileStream> file(new CFileStream(path, kStreamCreate));
  // The file is empty now: a record that named it is stale and is cleared (hashing an empty
  // file costs nothing), so config.ini never points at a package that is being rewritten.
  SettingsFile* settings = sources_.settings;
  if (settings && EqualsIgnoreCaseAscii(settings->RecordedPath(), path))
    settings->StorePackageRecord(L"-", path, true);
  if (!file->SetLength(length))
    throw Failure("package file size failed");
  CXMutexLock hold(lock_);
  package_file_ = file.release();
}

void CDownloader::ReleasePackageFile() {
  CXMutexLock hold(lock_);
  if (package_file_) {
    package_file_->Release();
    package_file_ = nullptr;
  }
}

std::wstring CDownloader::PackageFileName(const UrlInfo& result) {
  std::wstring channel_name;
  if (sources_.app_info)
    channel_name = ChannelPackageName(sources_.app_info->GetFileProductVersion(std::wstring()));
  return FinalPackageFileName(channel_name, result.file_name,
                              LastPathComponent(sources_.own_module_path));
}

IDownloader* CreateDownloader(const DownloadSources& sources) {
  try {
    return new (std::nothrow) CDownloader(sources);
  } catch (const std::exception&) {
    return nullptr;  // copying the sources failed
  }
}

}  // namespace tavrin
