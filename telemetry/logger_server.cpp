#include "telemetry/logger_server_impl.h"

#include <cstdlib>
#include <ctime>

#include "core/support/failure.h"
#include "core/support/file_system.h"
#include "core/support/text_convert.h"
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

// The process-wide reporter is never destroyed (reports from static teardown or late threads stay
// safe), but its library handle is released at exit as its destructor would: "zavFree" delivers
// what is still queued, and later reports return false.
void ReleaseProcessReporterAtExit() {
  if (g_process_reporter)
    g_process_reporter->ReleaseAnalytics();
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

CLoggerServer::CLoggerServer(HMODULE module, const std::wstring& cache_folder) {
  g_crash_reporter = this;
  PrepareAnalyticsHost(&host_, &OnCrash, module, cache_folder);
}

CLoggerServer::~CLoggerServer() {
  CLoggerServer* self = this;
  g_crash_reporter.compare_exchange_strong(self, nullptr);
  CXMutexLock hold(lock_);
  if (host_.core && host_.core->handle && host_.core->free)
    host_.core->free(host_.core->handle);
  if (host_.core)
    host_.core->handle = nullptr;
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

template <typename Write>
bool CLoggerServer::SendRecord(int32_t type, Write write) {
  CXMutexLock hold(lock_);
  if (!host_.records || !host_.core || !host_.core->handle)
    return false;
  void* record = nullptr;
  if (host_.records->create(host_.core->handle, type, &record) != 0)
    return false;
  write(record);
  host_.records->commit(record);
  host_.records->free(record);
  return true;
}

bool CLoggerServer::SendEvent(const std::string& name) {
  const PropertySet properties = CopyThreadProperties();
  return SendRecord(6, [&](void* record) {
    const int32_t sequence =
        EventSequenceNumber(static_cast<int64_t>(std::time(nullptr)), event_counter_.fetch_add(1));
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
  return SendRecord(2, [&](void* record) {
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
  return SendRecord(4, [&](void* record) {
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
  return SendRecord(1, [&](void* record) {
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
  CXMutexLock hold(lock_);
  if (host_.core && host_.core->handle && host_.core->free)
    host_.core->free(host_.core->handle);
  if (host_.core)
    host_.core->handle = nullptr;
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
