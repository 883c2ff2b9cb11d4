#include "net/downloader.h"

#include <winsock2.h>
#include <windows.h>

#include <new>

#include "core/store/app_info.h"
#include "core/store/settings_file.h"
#include "core/support/failure.h"
#include "core/support/file_stream.h"
#include "core/support/file_system.h"
#include "core/support/plain_file.h"
#include "core/support/support_log.h"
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

// The validator a continued transfer sends as If-Range: a strong ETag, else the Last-Modified
// date (a weak ETag may not be used there; the host would then always send the whole file).
std::string IfRangeValidator(const ResumeRecord& record) {
  if (!record.etag.empty() && record.etag.compare(0, 2, "W/") != 0)
    return record.etag;
  return record.last_modified;
}

const char* Shown(const std::string& text) {
  return text.empty() ? "(none)" : text.c_str();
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
  {
    // The workers have stopped: the record gets their final positions for the next run.
    CXMutexLock hold(lock_);
    UpdateRecordLocked(true);
    record_file_.Close();
  }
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
    SupportLog("download", "start again: continuing the unfinished segments (%lld of %lld bytes "
               "on disk)", static_cast<long long>(downloaded_.load()),
               static_cast<long long>(total_size_.load()));
    {
      CXMutexLock hold(lock_);
      if (record_known_ && !record_file_) {
        record_file_ = OpenPlainFileForWriting(record_path_, false);
        UpdateRecordLocked(true);
      }
    }
    if (!StartWorkers())
      return false;
    state_ = kDownloaderRunning;
    return true;
  }
  query_.reset();
  SupportLog("download", "start: asking the download address");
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
      SupportLog("download", "segment %d-%lld stopped unfinished at byte %lld: download failed",
                 static_cast<int>(segment->start), static_cast<long long>(segment->last),
                 static_cast<long long>(segment->position.load()));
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
    DiscardRecordLocked();
  }
  bool md5_checked = false;
  if (!HoldAndCheckPackage(path, &md5_checked)) {
    SupportLog("download", "MD5 check failed (expected %s): the package is discarded",
               Shown(GatewayMd5()));
    {
      CXMutexLock hold(lock_);
      if_range_.clear();
      resumed_bytes_ = 0;
    }
    ResetForFreshDownload();  // the next Start downloads the whole package again
    return fail();
  }
  DestroyWorkers();
  const int32_t seconds = DownloadSeconds(path);
  if (md5_checked)
    SupportLog("download", "MD5 check passed (%s); %lld bytes, %d s", Shown(GatewayMd5()),
               static_cast<long long>(total_size_.load()), static_cast<int>(seconds));
  else
    SupportLog("download", "no MD5 from the gateway: the package is a Windows program; %lld bytes, "
               "%d s (not recorded)", static_cast<long long>(total_size_.load()),
               static_cast<int>(seconds));
  ReportDownloadResult("下载成功", seconds);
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
  const std::string md5 = GatewayMd5();
  const PackageCheck check = CheckHeldPackage(*package, md5);
  if (!check.passed)
    return false;
  // The publisher's signature, on the same held handle: what is checked is what runs.
  if (!CheckPublisher(path, package->handle()))
    return false;
  *md5_checked = check.md5_checked;
  CXMutexLock hold(lock_);
  held_ = std::move(package);
  held_md5_ = check.md5_checked ? md5 : std::string();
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
    SupportLog("download", "address query: size %lld, %u address(es)%s%s, ETag %s, "
               "Last-Modified %s", static_cast<long long>(result.size),
               static_cast<unsigned>(result.addresses.size()),
               result.addresses.empty() ? "" : ", first ",
               result.addresses.empty() ? "" : result.addresses.front().c_str(),
               Shown(result.etag), Shown(result.last_modified));
    if (result.size <= 0 || result.addresses.empty()) {
      ReportDownloadError("参数错误");
      TryReuse(true);
      return false;
    }
    if (TryReuse(false))
      return true;
    {
      CXMutexLock hold(lock_);
      if (package_path_.empty() && !sources_.package_folder.empty())
        package_path_ = sources_.package_folder + PackageFileName(result);
    }
    const std::vector<SegmentRange> ranges = SplitSegments(result.size, segment_count_);
    ResumeFacts facts;
    {
      CXMutexLock hold(lock_);
      facts.file_name = WideToUtf8(LastPathComponent(package_path_));
      record_path_ = package_path_.empty() ? std::wstring() : package_path_ + kResumeRecordSuffix;
    }
    facts.md5 = GatewayMd5();
    if (IPkgInfo* info = sources_.pkg_info ? sources_.pkg_info() : nullptr) {
      const char* code = info->GetVersionCode();
      facts.version_code = code ? code : "";
      facts.package_size = info->GetPackageSize();
    }
    facts.etag = result.etag;
    facts.last_modified = result.last_modified;
    facts.length = result.size;
    if (!TryResume(facts, ranges, result.addresses.front())) {
      {
        CXMutexLock hold(lock_);
        DiscardRecordLocked();
      }
      CreatePackageFile(result.size);
      segments_.clear();
      for (const SegmentRange& range : ranges) {
        auto segment = std::make_unique<Segment>();
        segment->address = result.addresses.front();
        segment->start = range.first;
        segment->position = range.first;
        segment->last = range.last;
        segments_.push_back(std::move(segment));
      }
      BeginRecord(facts, result.addresses.front());
    }
    // Set last: the first percentage the page sees already counts the bytes resumed.
    total_size_ = result.size;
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
  UpdateRecordLocked(false);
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
          segment.last, *this, static_cast<int32_t>(i), if_range_);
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
  SupportLog("download", "publisher check: %s (signer \"%s\", key %s, trust status 0x%08lx)",
             SignatureOutcomeName(check.outcome), Shown(WideToUtf8(check.signer)),
             Shown(check.signer_key), static_cast<unsigned long>(check.trust_status));
  return check.passed();
}

PublisherCheck CDownloader::last_publisher_check() {
  CXMutexLock hold(lock_);
  return last_publisher_check_;
}

void CDownloader::RecordPackage() {
  const std::string md5 = GatewayMd5();
  std::wstring path;
  bool held = false;
  {
    CXMutexLock hold(lock_);
    path = package_path_;
    // Hashed through the held handle against this very MD5, and nobody could write, rename or
    // delete the file since: hashing it again would only cost a second pass over the package.
    held = held_ && held_->path() == path && held_md5_ == md5;
  }
  if (md5.empty() || path.empty() || !sources_.settings)
    return;
  if (held)
    sources_.settings->StoreCheckedPackageRecord(Utf8ToWide(md5), path, true);
  else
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
    {
      CXMutexLock hold(lock_);
      held_.reset();
    }
    // The file no longer holds the recorded package (or is not the publisher's): the record is
    // stale and no longer names it; the package is fetched again.
    SupportLog("download", "the recorded package fails its check: the record is dropped");
    settings->StorePackageRecord(L"-", path, true);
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
  SupportLog("download", "reusing the package an earlier run downloaded (MD5 %s)",
             WideToUtf8(md5).c_str());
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

bool CDownloader::TryResume(const ResumeFacts& facts, const std::vector<SegmentRange>& ranges,
                            const std::string& address) {
  std::wstring path, record_path;
  {
    CXMutexLock hold(lock_);
    path = package_path_;
    record_path = record_path_;
  }
  if (path.empty() || record_path.empty())
    return false;
  std::string text;
  if (!ReadPlainFile(record_path, kResumeRecordLimit, &text)) {
    SupportLog("download", "no resume record: the transfer starts from the beginning");
    return false;
  }
  ResumeRecord record;
  if (!ParseResumeRecord(text, &record)) {
    SupportLog("download", "the resume record cannot be read: starting over");
    return false;
  }
  if (facts.md5.empty()) {
    SupportLog("download", "no MD5 from the gateway: a recorded transfer is not continued");
    return false;
  }
  if (!ResumeRecordFits(record, facts, ranges)) {
    SupportLog("download", "the resume record is for another package or the download host's "
               "validators changed (recorded MD5 %s, ETag %s, Last-Modified %s, length %lld): "
               "starting over", Shown(record.md5), Shown(record.etag),
               Shown(record.last_modified), static_cast<long long>(record.length));
    return false;
  }
  if (PlainFileSize(path) != facts.length) {
    SupportLog("download", "the partial package is missing or has another size: starting over");
    return false;
  }
  std::unique_ptr<CFileStream> file;
  try {
    file.reset(new CFileStream(path, 0x42));  // read and write, shared for both, must exist
  } catch (const std::exception&) {
    return false;
  }
  ScopedFileHandle record_file = OpenPlainFileForWriting(record_path, false);
  if (!record_file || !file->IsOpen())
    return false;

  std::vector<std::unique_ptr<Segment>> segments;
  for (const ResumeSegment& s : record.segments) {
    auto segment = std::make_unique<Segment>();
    segment->address = address;  // this run's answer, not the recorded one
    segment->start = s.first;
    segment->position = s.position;
    segment->last = s.last;
    segments.push_back(std::move(segment));
  }
  const int64_t resumed = ResumedBytes(record);
  CXMutexLock hold(lock_);
  if (package_file_) {
    package_file_->Release();
    package_file_ = nullptr;
  }
  package_file_ = file.release();
  segments_ = std::move(segments);
  downloaded_ = resumed;
  resumed_bytes_ = resumed;
  if_range_ = IfRangeValidator(record);
  record_ = record;
  record_.address = address;
  record_known_ = true;
  record_file_ = std::move(record_file);
  record_tick_ = ::GetTickCount();
  record_bytes_ = resumed;
  SupportLog("download", "resuming the earlier run's transfer: %lld of %lld bytes on disk, "
             "If-Range %s", static_cast<long long>(resumed), static_cast<long long>(facts.length),
             Shown(if_range_));
  return true;
}

void CDownloader::BeginRecord(const ResumeFacts& facts, const std::string& address) {
  CXMutexLock hold(lock_);
  if_range_.clear();
  resumed_bytes_ = 0;
  if (facts.md5.empty() || record_path_.empty())
    return;  // without the gateway's MD5 nothing could tell a continued package from another
  record_ = ResumeRecord();
  record_.file_name = facts.file_name;
  record_.address = address;
  record_.md5 = facts.md5;
  record_.version_code = facts.version_code;
  record_.package_size = facts.package_size;
  record_.etag = facts.etag;
  record_.last_modified = facts.last_modified;
  record_.length = facts.length;
  record_known_ = true;
  record_file_ = OpenPlainFileForWriting(record_path_, false);
  if (!record_file_)
    SupportLog("download", "the resume record cannot be written safely: none is kept");
  UpdateRecordLocked(true);
}

void CDownloader::UpdateRecordLocked(bool now) {
  if (!record_file_ || !record_known_ || segments_.empty())
    return;
  const uint32_t tick = ::GetTickCount();
  const int64_t bytes = downloaded_.load();
  const uint32_t since = tick - record_tick_;
  if (!now && (since < kRecordMinGapMs ||
               (since < kRecordIntervalMs && bytes - record_bytes_ < kRecordIntervalBytes)))
    return;
  // The data first: a record must never claim bytes that are not on the disk.
  CFileStream* file = dynamic_cast<CFileStream*>(package_file_);
  if (!file || !file->Flush())
    return;
  record_.segments.clear();
  for (const auto& segment : segments_)
    record_.segments.push_back({segment->start, segment->last, segment->position.load()});
  const std::string text = FormatResumeRecord(record_);
  if (text.empty() || !RewritePlainFile(record_file_.get(), text)) {
    record_file_.Close();  // a record that cannot be kept up to date is none at all
    ::DeleteFileW(record_path_.c_str());
    return;
  }
  record_tick_ = tick;
  record_bytes_ = bytes;
}

void CDownloader::DiscardRecordLocked() {
  record_file_.Close();
  if (!record_path_.empty())
    ::DeleteFileW(record_path_.c_str());  // a planted link goes, never what it points to
}

IDownloader* CreateDownloader(const DownloadSources& sources) {
  try {
    return new (std::nothrow) CDownloader(sources);
  } catch (const std::exception&) {
    return nullptr;  // copying the sources failed
  }
}

}  // namespace tavrin
