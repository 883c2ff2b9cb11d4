#include "telemetry/conversion/fennick_report_thread.h"

#include <windows.h>

#include <deployment/values.h>

#include "core/store/app_info.h"
#include "core/support/failure.h"
#include "core/support/file_system.h"
#include "core/support/process_settings.h"
#include "core/support/scoped_handle.h"
#include "core/support/text_convert.h"
#include "core/support/verified_library.h"
#include "gateway/server_info.h"
#include "net/http_request.h"
#include "net/tcp_http.h"
#include "telemetry/analytics_host.h"
#include "telemetry/logger_server.h"
#include "telemetry/machine_id.h"
#include "telemetry/zav_api.h"

#include "fennick_uid_digest.h"

namespace tavrin {
namespace {

constexpr char kReportPath[] = "/v1/install/fennick";
constexpr uint16_t kReportPort = 80;
constexpr int32_t kTimeoutMs = 5000;
constexpr int kAttempts = 3;
constexpr DWORD kPauseMs = 300;
constexpr int32_t kUidBufferBytes = 33;
constexpr char kDefaultVersionCode[] = "0.9.0.1";

// "200" to "299": the service took the report.
bool IsSuccessStatus(const std::string& status) {
  return status.size() == 3 && status[0] == '2' && status[1] >= '0' && status[1] <= '9' &&
         status[2] >= '0' && status[2] <= '9';
}

}  // namespace

std::string ReadFennickUid(const std::wstring& cache_folder) {
  const std::wstring path = cache_folder + L"FennickUID.dll";
  if (cache_folder.empty() || !FileExists(path))
    return std::string();
  // It lies in a folder the user can write and is not ours to replace: only the very build of it
  // that this program was made with is loaded.
  FileDigest known;
  known.size = kFennickUidSize;
  known.sha256 = kFennickUidSha256;
  ScopedLibrary library(LoadLibraryIfMatches(path, known));
  if (!library)
    return std::string();
  auto get_uid = reinterpret_cast<GetFennickUID_t>(
      reinterpret_cast<void*>(::GetProcAddress(library.get(), "GetFennickUID")));
  if (!get_uid)
    return std::string();
  char buffer[kUidBufferBytes + 1] = {};  // one spare zero: the id is cut at 32 characters
  get_uid(buffer, kUidBufferBytes);
  buffer[kUidBufferBytes - 1] = '\0';
  return std::string(buffer);
}

CFennickReportThread::CFennickReportThread()
    : CFennickReportThread(deployment::kConversionHost, kReportPort) {}

CFennickReportThread::CFennickReportThread(std::string host, uint16_t port, Sources sources)
    : host_(std::move(host)), port_(port), sources_(std::move(sources)) {
  if (!sources_.app_name) {
    sources_.app_name = [] {
      IServerInfo* welcome = GetServerInfo();
      return std::string(welcome && welcome->GetAppName() ? welcome->GetAppName() : "");
    };
  }
  if (!sources_.uid)
    sources_.uid = [] { return ReadFennickUid(AnalyticsCacheFolder()); };
}

CFennickReportThread::~CFennickReportThread() {
  Stop();
  WaitForExit();
}

void CFennickReportThread::Fail(const char* text) {
  throw Failure(text);
}

std::string CFennickReportThread::failure() const {
  return IsRunning() ? std::string() : failure_;
}

std::map<std::string, std::string> CFennickReportThread::fields() const {
  return IsRunning() ? std::map<std::string, std::string>() : fields_;
}

int32_t CFennickReportThread::Run() {
  try {
    const std::string channel = WithProcessSettings([](ProcessSettings& s) { return s.channel; });
    const std::string uid = sources_.uid();
    const std::string app_name = sources_.app_name();
    const std::string cam = GetCam();
    if (uid.empty() || app_name.empty())
      Fail("get uid or product_name failed");
    std::string version = WideToUtf8(CAppInfo::Instance().GetAppVersion());
    if (version.empty())
      version = kDefaultVersionCode;

    const std::string mid = LoggerServer().GetMid();
    // Set in this order; the form sends its parts ordered by name.
    const std::pair<const char*, std::string> values[] = {
        {"app_version", version}, {"product_name", app_name}, {"uid", uid},
        {"app_id", kApplicationId}, {"cam", cam},           {"mid", mid},
        {"url_channel", channel}};
    FormData form;
    for (const auto& [name, value] : values) {
      form.AddField(name, value);
      fields_[name] = value;
    }

    // The status decides: a 2xx reply (even one without a body, or one whose body cannot be
    // read) means the service has the report, and a second attempt would count the install
    // twice. Only failures are tried again.
    std::string body;
    std::string status;
    bool accepted = false;
    for (int attempt = 0; attempt < kAttempts && !accepted; ++attempt) {
      if (attempt > 0)
        ::Sleep(kPauseMs);
      body.clear();
      status.clear();
      try {
        CTCPHttp client(host_, port_);
        client.SetSendTimeout(kTimeoutMs);
        client.SetReceiveTimeout(kTimeoutMs);
        form.Rewind();
        body = client.PostForm(host_, kReportPath, form, &status);
      } catch (const Failure&) {
        // The status, when a reply header arrived, still tells what the service did.
      }
      accepted = IsSuccessStatus(status);
      if (!accepted && stop_)
        Fail("user cancel");
    }
    if (!accepted)
      Fail(status.empty() ? "parse decrypt data error" : "request error");
    // The reply's body ("code" and "data") carries nothing the installer acts on.
    return 0;
  } catch (const Failure& failure) {
    failure_ = failure.what();
  } catch (...) {
    failure_ = "unexpected failure";
  }
  return 1;
}

void CFennickReportThread::StopAndRelease(std::unique_ptr<CFennickReportThread> thread) {
  if (!thread)
    return;
  thread->Stop();
  if (thread->WaitForExitFor(1)) {
    thread.reset();
    return;
  }
  // Still inside a network exchange: never waited for (see the header).
  thread.release();
}

}  // namespace tavrin
