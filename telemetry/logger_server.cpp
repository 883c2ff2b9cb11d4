#include "telemetry/logger_server_impl.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "core/support/failure.h"
#include "core/support/file_system.h"
#include "core/support/text_convert.h"
#include "core/support/thread.h"
#include "telemetry/event_sequence.h"

namespace tavrin {
namespace {

std::atomic<ILoggerServer*> g_fake{nullptr};
// The reporter whose library the crash callback belongs to: the last one constructed. The
// callback's signature carries no context of ours, so it is found here.
std::atomic<CLoggerServer*> g_crash_reporter{nullptr};

// Called by the analytics library on a crash, on the crashing thread: two run records and two
// events.
void ZAVAPI OnCrash(int32_t /*code*/, const wchar_t* dump_path) {
  try {
    CLoggerServer* reporter = g_crash_reporter.load();
    if (!reporter)
      return;
    reporter->WriteOnCallerThread();
    std::vector<std::string> files;
    if (dump_path && *dump_path)
      files.push_back(WideToUtf8(dump_path));
    reporter->SendRunRecord(1, "0001", "0001", "", "", files);
    reporter->SendRunRecord(4, "0001", "0002", "", "", {});
    reporter->ClearProperties();
    reporter->SendEvent("vSoftDump");
    reporter->ClearProperties();
    reporter->SetStringProperty("event_name", "软件崩溃");
    reporter->SendEvent("vSoftQuit");
  } catch (...) {
    // Nothing may escape into the library's crash handler.
  }
}

CLoggerServer* g_process_reporter = nullptr;
// How long the end of the process waits for the worker to hand everything over and release the
// library (which itself waits up to about 2 s for the collector).
constexpr uint32_t kExitDrainMs = 5000;

// The process-wide reporter is never destroyed (reports from static teardown or late threads stay
// safe), but its library handle is released at exit as its destructor would: "zavFree" delivers
// what is still queued, and later reports return false. The window is gone by then.
void ReleaseProcessReporterAtExit() {
  if (g_process_reporter) {
    g_process_reporter->ReleaseAnalytics();
    g_process_reporter->WaitUntilIdle(kExitDrainMs);
  }
}

// Every reporter alive, so that the end of the process lets each worker hand its queued records
// to the library (into its spool) before the process stops the threads.
CXMutex& LiveReportersLock() {
  static CXMutex* const lock = new CXMutex();
  return *lock;
}
std::vector<CLoggerServer*>& LiveReporters() {
  static auto* const live = new std::vector<CLoggerServer*>();
  return *live;
}
void DrainReportersAtExit() {
  std::vector<CLoggerServer*> live;
  {
    CXMutexLock hold(LiveReportersLock());
    live = LiveReporters();
  }
  for (CLoggerServer* reporter : live)
    reporter->WaitUntilIdle(kExitDrainMs);
}

}  // namespace

ILoggerServer& LoggerServer() {
  if (ILoggerServer* fake = g_fake.load())
    return *fake;
  // Thread-safe one-time creation; alive until the process ends.
  static CLoggerServer* const instance = [] {
    g_process_reporter = new CLoggerServer();
    std::atexit(&ReleaseProcessReporterAtExit);
    return g_process_reporter;
  }();
  return *instance;
}

void SetLoggerServerForTesting(ILoggerServer* fake) {
  g_fake = fake;
}

// Runs the reporter's queued jobs in order until asked to stop with nothing left.
class CLoggerServer::Worker : public COstrelBasedThread {
 public:
  explicit Worker(CLoggerServer* owner) : owner_(owner) {}
  ~Worker() override { WaitForExit(); }

  int32_t Run() override {
    for (;;) {
      std::function<void()> job;
      {
        CXMutexLock hold(owner_->queue_lock_);
        if (owner_->jobs_.empty()) {
          ::SetEvent(owner_->idle_);
          if (owner_->stopping_)
            return 0;
        } else {
          job = std::move(owner_->jobs_.front());
          owner_->jobs_.pop_front();
        }
      }
      if (!job) {
        ::WaitForSingleObject(owner_->wake_, INFINITE);
        continue;
      }
      try {
        job();
      } catch (...) {
        // A record the library could not take is lost; the next one goes on.
      }
    }
  }

 private:
  CLoggerServer* owner_;
};

CLoggerServer::CLoggerServer(HMODULE module, const std::wstring& cache_folder) {
  wake_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  idle_ = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  g_crash_reporter = this;
  PrepareAnalyticsHost(&host_, &OnCrash, module, cache_folder);
  static const bool drain_registered = std::atexit(&DrainReportersAtExit) == 0;
  (void)drain_registered;
  CXMutexLock hold(LiveReportersLock());
  LiveReporters().push_back(this);
}

CLoggerServer::~CLoggerServer() {
  CLoggerServer* self = this;
  g_crash_reporter.compare_exchange_strong(self, nullptr);
  {
    CXMutexLock hold(LiveReportersLock());
    auto& live = LiveReporters();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
  }
  {
    CXMutexLock hold(queue_lock_);
    stopping_ = true;
  }
  if (wake_)
    ::SetEvent(wake_);
  worker_.reset();  // runs what is queued (a release included), then ends
  {
    CXMutexLock hold(lock_);
    if (host_.core && host_.core->handle && host_.core->free)
      host_.core->free(host_.core->handle);
    if (host_.core)
      host_.core->handle = nullptr;
  }
  if (wake_)
    ::CloseHandle(wake_);
  if (idle_)
    ::CloseHandle(idle_);
}

void CLoggerServer::Enqueue(std::function<void()> job) {
  if (direct_.load() || !wake_ || !idle_) {
    job();
    return;
  }
  {
    CXMutexLock hold(queue_lock_);
    if (stopping_)
      return;
    if (!worker_) {
      worker_ = std::make_unique<Worker>(this);
      if (!worker_->HasThread()) {
        worker_.reset();
        direct_ = true;  // no thread to be had: write here rather than lose records
      } else {
        worker_->Resume();
      }
    }
    if (worker_) {
      jobs_.push_back(std::move(job));
      ::ResetEvent(idle_);
    }
  }
  if (direct_.load() && job) {
    job();
    return;
  }
  ::SetEvent(wake_);
}

bool CLoggerServer::WaitUntilIdle(uint32_t milliseconds) {
  if (!idle_)
    return true;
  return ::WaitForSingleObject(idle_, milliseconds) == WAIT_OBJECT_0;
}

std::string CLoggerServer::preparation_failure() {
  CXMutexLock hold(lock_);
  return host_.failure;
}

bool CLoggerServer::has_core_table() {
  CXMutexLock hold(lock_);
  return host_.core != nullptr;
}

bool CLoggerServer::has_record_table() {
  CXMutexLock hold(lock_);
  return host_.records != nullptr;
}

bool CLoggerServer::has_utility_table() {
  CXMutexLock hold(lock_);
  return host_.utility != nullptr;
}

bool CLoggerServer::has_run_as_user() {
  CXMutexLock hold(lock_);
  return host_.run_as_user != nullptr;
}

std::wstring CLoggerServer::library_path() {
  CXMutexLock hold(lock_);
  return host_.library_path;
}

CLoggerServer::PropertySet& CLoggerServer::ThreadProperties() {
  return properties_[::GetCurrentThreadId()];
}

CLoggerServer::PropertySet CLoggerServer::CopyThreadProperties() {
  CXMutexLock hold(properties_lock_);
  return ThreadProperties();
}

void CLoggerServer::ClearProperties() {
  CXMutexLock hold(properties_lock_);
  properties_.erase(::GetCurrentThreadId());
}

void CLoggerServer::SetIntProperty(const std::string& key, int32_t value) {
  CXMutexLock hold(properties_lock_);
  ThreadProperties().ints.emplace(key, value);  // a key keeps its first value
}

void CLoggerServer::SetBoolProperty(const std::string& key, bool value) {
  CXMutexLock hold(properties_lock_);
  ThreadProperties().bools.emplace(key, value);
}

void CLoggerServer::SetStringProperty(const std::string& key, const std::string& value) {
  CXMutexLock hold(properties_lock_);
  ThreadProperties().strings.emplace(key, value);
}

void CLoggerServer::WriteData(void* record, int32_t field, const std::string& text) {
  if (!text.empty())
    host_.records->write_data(record, field, text.data(), static_cast<int32_t>(text.size()));
}

bool CLoggerServer::SendRecord(int32_t type, std::function<void(void* record)> write) {
  void* handle = nullptr;
  {
    CXMutexLock hold(lock_);
    if (!host_.records || !host_.core || !host_.core->handle)
      return false;
    handle = host_.core->handle;
  }
  // The handle stays valid for this job: its release is queued behind it.
  Enqueue([this, handle, type, write = std::move(write)] {
    void* record = nullptr;
    if (host_.records->create(handle, type, &record) != 0)
      return;
    write(record);
    host_.records->commit(record);
    host_.records->free(record);
  });
  return true;
}

bool CLoggerServer::SendEvent(const std::string& name) {
  const PropertySet properties = CopyThreadProperties();
  {
    CXMutexLock hold(lock_);
    if (!host_.records || !host_.core || !host_.core->handle)
      return false;
  }
  const int32_t sequence =
      EventSequenceNumber(static_cast<int64_t>(std::time(nullptr)), event_counter_.fetch_add(1));
  return SendRecord(6, [this, name, properties, sequence](void* record) {
    host_.records->write_event(record, name.c_str(), sequence);
    for (const auto& [key, value] : properties.ints)
      host_.records->write_int_property(record, key.c_str(), value);
    for (const auto& [key, value] : properties.bools)
      host_.records->write_bool_property(record, key.c_str(), value ? 1 : 0);
    for (const auto& [key, value] : properties.strings)
      host_.records->write_string_property(record, key.c_str(), value.c_str());
  });
}

bool CLoggerServer::SendClick(const std::string& window_code,
                              const std::string& button_code,
                              const std::string& extra) {
  return SendRecord(2, [this, window_code, button_code, extra](void* record) {
    WriteData(record, 10, window_code);
    WriteData(record, 11, button_code);
    WriteData(record, 12, extra);
  });
}

bool CLoggerServer::SendRunRecord(int32_t kind,
                                  const std::string& text1,
                                  const std::string& text2,
                                  const std::string& text3,
                                  const std::string& text4,
                                  const std::vector<std::string>& files) {
  return SendRecord(4, [this, kind, text1, text2, text3, text4, files](void* record) {
    host_.records->write_int(record, 50, kind);
    WriteData(record, 51, text1);
    WriteData(record, 52, text2);
    WriteData(record, 53, text3);
    WriteData(record, 54, text4);
    for (const auto& path : files) {
      if (!path.empty() && FileExists(Utf8ToWide(path)))
        WriteData(record, 55, path);
    }
  });
}

bool CLoggerServer::SendStartRecord(int32_t number,
                                    const std::string& text1,
                                    const std::string& text2,
                                    const std::string& text3) {
  return SendRecord(1, [this, number, text1, text2, text3](void* record) {
    host_.records->write_int(record, 1, number);
    WriteData(record, 2, text1);
    WriteData(record, 3, text2);
    WriteData(record, 4, text3);
  });
}

std::string CLoggerServer::BuildHttpData(int32_t number, const std::string& data) {
  CXMutexLock hold(lock_);
  if (!host_.utility || !host_.utility->build_http_data)
    return std::string();
  int32_t length = 0;
  char* buffer = host_.utility->build_http_data(
      number, data.data(), static_cast<int32_t>(data.size()), &length, 0, "/v1.1");
  std::string result;
  if (buffer && length > 0)
    result.assign(buffer, static_cast<size_t>(length));
  if (buffer && host_.utility->data_free)
    host_.utility->data_free(buffer);
  return result;
}

std::string CLoggerServer::DecryptData(const std::string& data) {
  CXMutexLock hold(lock_);
  if (!host_.utility || !host_.utility->decrypt_data)
    return std::string();
  int32_t length = 0;
  char* buffer =
      host_.utility->decrypt_data(data.data(), static_cast<int32_t>(data.size()), &length);
  std::string result;
  if (buffer && length > 0)
    result.assign(buffer, static_cast<size_t>(length));
  if (buffer && host_.utility->data_free)
    host_.utility->data_free(buffer);
  return result;
}

std::string CLoggerServer::GetMid() {
  CXMutexLock hold(lock_);
  if (!host_.utility || !host_.utility->mid)
    return std::string();
  const char* mid = host_.utility->mid();
  return mid ? std::string(mid) : std::string();
}

std::string CLoggerServer::GetMidEx(int32_t number) {
  CXMutexLock hold(lock_);
  if (!host_.utility || !host_.utility->mid_ex)
    return std::string();
  const char* mid = host_.utility->mid_ex(number);
  return mid ? std::string(mid) : std::string();
}

bool CLoggerServer::InitAnalytics() {
  CXMutexLock hold(lock_);
  if (!host_.core) {
    host_.failure = "ZAV not init";
    return false;
  }
  if (host_.core->handle)
    return false;
  try {
    g_crash_reporter = this;
    InitialiseAnalyticsLibrary(host_.core.get(), &OnCrash);
  } catch (const Failure& failure) {
    // The handle stays 0: every record returns false until a later InitAnalytics succeeds.
    host_.failure = failure.what();
  }
  return false;
}

bool CLoggerServer::ReleaseAnalytics() {
  // The handle is taken away at once (later reports return false); "zavFree", which waits for
  // the queued records to leave, runs on the worker after the records queued before it.
  void* handle = nullptr;
  {
    CXMutexLock hold(lock_);
    if (host_.core) {
      handle = host_.core->handle;
      host_.core->handle = nullptr;
    }
  }
  if (handle && host_.core->free) {
    ZavCoreTable* core = host_.core.get();
    Enqueue([core, handle] { core->free(handle); });
  }
  return true;
}

bool CLoggerServer::OpenUrl(const std::string& url) {
  if (!host_.utility || !host_.utility->open_url || url.empty())
    return false;
  host_.utility->open_url(url.c_str());
  return true;
}

int32_t CLoggerServer::RunAsUser(const std::string& verb,
                                 const std::string& target,
                                 int32_t a,
                                 int32_t b,
                                 int32_t c) {
  (void)a;  // always 0: the library reads this place as parameters, here none
  if (!host_.run_as_user || verb.empty() || target.empty())
    return 0;
  return host_.run_as_user(verb.c_str(), target.c_str(), nullptr, b, c);
}

int32_t CLoggerServer::RunAsUserWithParameters(const std::string& verb,
                                               const std::string& target,
                                               const std::string& parameters) {
  if (!host_.run_as_user || verb.empty() || target.empty())
    return 0;
  return host_.run_as_user(verb.c_str(), target.c_str(),
                           parameters.empty() ? nullptr : parameters.c_str(), 0, 0);
}

}  // namespace tavrin
