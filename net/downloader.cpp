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
#include "net/download_rules.h"
#include "telemetry/logger_server.h"
#include "telemetry/machine_id.h"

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
  if (!CheckPackage()) {
    // Start the whole package again on the next Start.
    DestroyWorkers();
    try {
      CreatePackageFile(total_size_.load());
    } catch (const std::exception&) {
      // No package file: the next run's workers fail their first write-out.
    }
    {
      CXMutexLock hold(lock_);
      for (const auto& segment : segments_)
        segment->position = segment->start;
      downloaded_ = 0;
    }
    return fail();
  }
  DestroyWorkers();
  std::wstring path;
  {
    CXMutexLock hold(lock_);
    path = package_path_;
  }
  ReportDownloadResult("下载成功", DownloadSeconds(path));
  RecordPackage();
  int32_t running = kDownloaderRunning;
  state_.compare_exchange_strong(running, kDownloaderReady);
  return state_.load();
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

bool CDownloader::CheckPackage() {
  std::wstring path;
  {
    CXMutexLock hold(lock_);
    path = package_path_;
  }
  if (path.empty())
    return false;
  const std::string expected = GatewayMd5();
  // Exact comparison: the digest is lower case, so a checksum in capitals never matches.
  if (!expected.empty() && Md5HexOfFile(path) != expected)
    return false;
  return CheckPublisher(path);
}

bool CDownloader::CheckPublisher(const std::wstring& path, HANDLE file) {
  if (sources_.publisher_keys.empty())
    return true;
  const PublisherCheck check = file ? CheckPackagePublisher(file, path, sources_.publisher_keys)
                                    : CheckPackagePublisher(path, sources_.publisher_keys);
  // The one place where the outcome and the signer of every check are known: the support log
  // records them from here. Analytics has no event of its own for it: a refused package is a
  // failed download.
  {
    CXMutexLock hold(lock_);
    last_publisher_check_ = check;
  }
  return check.passed();
}

PublisherCheck CDownloader::last_publisher_check() {
  CXMutexLock hold(lock_);
  return last_publisher_check_;
}

void CDownloader::RecordPackage() {
  std::wstring path;
  {
    CXMutexLock hold(lock_);
    path = package_path_;
  }
  std::string md5 = GatewayMd5();
  if (md5.empty() && !path.empty())
    md5 = Md5HexOfFile(path);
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
  if (path.empty())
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
  // The recorded file must still hold the recorded package, and be the gateway's package when
  // the gateway names one: a stale or foreign file is never handed over as ready.
  const std::string gateway_md5 = GatewayMd5();
  if (!gateway_md5.empty() && Utf8ToWide(gateway_md5) != md5)
    return false;
  if (!settings->StorePackageRecord(md5, path, true))
    return false;
  // A recorded file that is not the publisher's is stale like one whose digest changed: the
  // record no longer names it and the package is fetched again.
  if (!CheckPublisher(path)) {
    settings->StorePackageRecord(L"-", path, true);
    return false;
  }
  {
    CXMutexLock hold(lock_);
    package_path_ = path;
  }
  int32_t running = kDownloaderRunning;
  if (!state_.compare_exchange_strong(running, kDownloaderReady))
    return false;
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
  std::wstring name;
  if (sources_.app_info)
    name = ChannelPackageName(sources_.app_info->GetFileProductVersion(std::wstring()));
  if (name.empty())
    name = result.file_name;
  if (name.empty())
    name = LastPathComponent(sources_.own_module_path);
  if (name.empty())
    name = kDefaultPackageName;
  return name;
}

IDownloader* CreateDownloader(const DownloadSources& sources) {
  try {
    return new (std::nothrow) CDownloader(sources);
  } catch (const std::exception&) {
    return nullptr;  // copying the sources failed
  }
}

}  // namespace tavrin
