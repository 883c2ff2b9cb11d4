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

// Counts a deferred record out when it has been decided (or dropped).
struct CountedOut {
  explicit CountedOut(std::atomic<int32_t>& count) : count_(count) {}
  ~CountedOut() { count_.fetch_sub(1); }
  std::atomic<int32_t>& count_;
};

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
  prepared_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_crash_reporter = this;
  // The first job: without a worker (or an event to mark its end) it runs here and now.
  if (!prepared_ || !Enqueue([this, module, cache_folder] { Prepare(module, cache_folder); }))
    Prepare(module, cache_folder);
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
  if (prepared_)
    ::CloseHandle(prepared_);
}

void CLoggerServer::Prepare(HMODULE module, const std::wstring& cache_folder) {
  worker_thread_ = ::GetCurrentThreadId();
  struct MarkPrepared {
    HANDLE event;
    ~MarkPrepared() {
      if (event)
        ::SetEvent(event);
    }
  } mark{prepared_};  // whatever happens: the callers waiting for it go on
  CXMutexLock hold(lock_);
  PrepareAnalyticsHost(&host_, &OnCrash, module, cache_folder);
}

void CLoggerServer::WaitUntilPrepared() {
  if (!prepared_ || ::GetCurrentThreadId() == worker_thread_.load())
    return;
  ::WaitForSingleObject(prepared_, INFINITE);
  // Records asked for before the end of the preparation are decided by the next jobs.
  while (deferred_.load() > 0)
    ::Sleep(1);
}

bool CLoggerServer::DeferUntilPrepared() {
  if (!prepared_)
    return false;
  deferred_.fetch_add(1);
  if (::WaitForSingleObject(prepared_, 0) != WAIT_OBJECT_0 || deferred_.load() > 1)
    return true;
  deferred_.fetch_sub(1);
  return false;
}

uint32_t CLoggerServer::event_counter() {
  WaitUntilPrepared();
  return event_counter_.load();
}

bool CLoggerServer::Enqueue(std::function<void()> job) {
  if (direct_.load() || !wake_ || !idle_) {
    job();
    return true;
  }
  {
    CXMutexLock hold(queue_lock_);
    if (stopping_)
      return false;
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
    return true;
  }
  ::SetEvent(wake_);
  return true;
}

bool CLoggerServer::WaitUntilIdle(uint32_t milliseconds) {
  // The preparation itself is queued work: a wait for idle includes it.
  if (!idle_)
    return true;
  return ::WaitForSingleObject(idle_, milliseconds) == WAIT_OBJECT_0;
}

std::string CLoggerServer::preparation_failure() {
  WaitUntilPrepared();
  CXMutexLock hold(lock_);
  return host_.failure;
}

bool CLoggerServer::has_core_table() {
  WaitUntilPrepared();
  CXMutexLock hold(lock_);
  return host_.core != nullptr;
}

bool CLoggerServer::has_record_table() {
  WaitUntilPrepared();
  CXMutexLock hold(lock_);
  return host_.records != nullptr;
}

bool CLoggerServer::has_utility_table() {
  WaitUntilPrepared();
  CXMutexLock hold(lock_);
  return host_.utility != nullptr;
}

bool CLoggerServer::has_run_as_user() {
  WaitUntilPrepared();
  CXMutexLock hold(lock_);
  return host_.run_as_user != nullptr;
}

std::wstring CLoggerServer::library_path() {
  WaitUntilPrepared();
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

bool CLoggerServer::SendRecord(int32_t type, bool event, int64_t now, RecordWriter write) {
  // An event's number is taken once the event is known to reach the library.
  auto number = [this, event, now] {
    return event ? EventSequenceNumber(now, event_counter_.fetch_add(1)) : 0;
  };
  auto commit = [this, type](void* handle, int32_t sequence, const RecordWriter& fill) {
    void* record = nullptr;
    if (host_.records->create(handle, type, &record) != 0)
      return;
    fill(record, sequence);
    host_.records->commit(record);
    host_.records->free(record);
  };
  if (DeferUntilPrepared()) {
    const bool queued = Enqueue([this, number, commit, write = std::move(write)] {
      const CountedOut decided(deferred_);  // decided, whatever happens below
      void* handle = nullptr;
      {
        CXMutexLock hold(lock_);
        if (host_.records && host_.core)
          handle = host_.core->handle;
      }
      if (handle)
        commit(handle, number(), write);
    });
    if (!queued)
      deferred_.fetch_sub(1);
    return queued;
  }
  void* handle = nullptr;
  {
    CXMutexLock hold(lock_);
    if (!host_.records || !host_.core || !host_.core->handle)
      return false;
    handle = host_.core->handle;
  }
  // The handle stays valid for this job: its release is queued behind it.
  const int32_t sequence = number();
  return Enqueue([commit, handle, sequence, write = std::move(write)] {
    commit(handle, sequence, write);
  });
}

bool CLoggerServer::SendEvent(const std::string& name) {
  const PropertySet properties = CopyThreadProperties();
  return SendRecord(6, true, static_cast<int64_t>(std::time(nullptr)),
                    [this, name, properties](void* record, int32_t sequence) {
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
  return SendRecord(2, false, 0, [this, window_code, button_code, extra](void* record, int32_t) {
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
  return SendRecord(4, false, 0,
                    [this, kind, text1, text2, text3, text4, files](void* record, int32_t) {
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
  return SendRecord(1, false, 0, [this, number, text1, text2, text3](void* record, int32_t) {
    host_.records->write_int(record, 1, number);
    WriteData(record, 2, text1);
    WriteData(record, 3, text2);
    WriteData(record, 4, text3);
  });
}

std::string CLoggerServer::BuildHttpData(int32_t number, const std::string& data) {
  WaitUntilPrepared();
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
  WaitUntilPrepared();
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
  WaitUntilPrepared();
  CXMutexLock hold(lock_);
  if (!host_.utility || !host_.utility->mid)
    return std::string();
  const char* mid = host_.utility->mid();
  return mid ? std::string(mid) : std::string();
}

std::string CLoggerServer::GetMidEx(int32_t number) {
  WaitUntilPrepared();
  CXMutexLock hold(lock_);
  if (!host_.utility || !host_.utility->mid_ex)
    return std::string();
  const char* mid = host_.utility->mid_ex(number);
  return mid ? std::string(mid) : std::string();
}

bool CLoggerServer::InitAnalytics() {
  WaitUntilPrepared();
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
  WaitUntilPrepared();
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
  WaitUntilPrepared();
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
  WaitUntilPrepared();
  (void)a;  // always 0: the library reads this place as parameters, here none
  if (!host_.run_as_user || verb.empty() || target.empty())
    return 0;
  return host_.run_as_user(verb.c_str(), target.c_str(), nullptr, b, c);
}

int32_t CLoggerServer::RunAsUserWithParameters(const std::string& verb,
                                               const std::string& target,
                                               const std::string& parameters) {
  WaitUntilPrepared();
  if (!host_.run_as_user || verb.empty() || target.empty())
    return 0;
  return host_.run_as_user(verb.c_str(), target.c_str(),
                           parameters.empty() ? nullptr : parameters.c_str(), 0, 0);
}

}  // namespace tavrin
