/*
 * Runs the address query on its own thread. Run first asks the package-information object for
 * download addresses, waiting for it while probing the network, and uses the fallback address when
 * that yields no usable address. Each address goes through QueryAddress, which follows redirects
 * in HeaderQuery and repeats HEAD requests in HeadWithAttempts, filling the shared result_ from
 * the first answer that gives a size. A stop request from the destructor becomes a Failure at the
 * next check point, and the receiver gets result_ at the end of every run, complete or not.
 */
#include "net/query_url_info_thread.h"

#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <memory>

#include "core/support/failure.h"
#include "core/support/support_log.h"
#include "core/support/text_convert.h"
#include "gateway/pkg_info.h"
#include "net/download_rules.h"
#include "net/tcp_client.h"
#include "net/tcp_http.h"
#include "telemetry/logger_server.h"

namespace tavrin {
namespace {

constexpr uint32_t kPauseSliceMs = 10;  // how often a pause looks at the stop request

// Sends one telemetry event carrying the stage's error status; properties are cleared first so
// that none from an earlier event travel with it.
void ReportQueryError(const char* status) {
  ILoggerServer& logger = LoggerServer();
  logger.ClearProperties();
  logger.SetStringProperty("error_type", "获取下载信息线程出错");
  logger.SetStringProperty("error_status", status);
  logger.SendEvent("vSoftDownloadError");
}

}  // namespace

QueryUrlInfoThread::QueryUrlInfoThread(IUrlInfoReceiver& receiver, const DownloadSources& sources)
    : receiver_(receiver), sources_(sources) {}

QueryUrlInfoThread::~QueryUrlInfoThread() {
  stop_requested_ = true;
  WaitForExit();
}

void QueryUrlInfoThread::ThrowIfStopRequested() const {
  if (stop_requested_.load())
    throw Failure("user query stop thread");
}

void QueryUrlInfoThread::Pause(uint32_t milliseconds) const {
  // Sleeps in slices of at most kPauseSliceMs so a stop request cuts the pause short: 25 ms sleeps
  // 10, 10, then 5. It only returns early; callers check the request themselves.
  for (uint32_t slept = 0; slept < milliseconds && !stop_requested_.load();
       slept += kPauseSliceMs) {
    ::Sleep(std::min(kPauseSliceMs, milliseconds - slept));
  }
}

int32_t QueryUrlInfoThread::Run() {
  started_ = true;
  try {
    // A stop request inside AskPackageInformation throws past this point; a false return with no
    // request goes on to the fallback address.
    if (!AskPackageInformation()) {
      ThrowIfStopRequested();
      SupportLog("query", "no usable address from the package information: asking the fallback "
                 "address %s", sources_.fallback_address.c_str());
      if (!QueryAddress(sources_.fallback_address, std::string()))
        ReportQueryError("获取包信息失败");
    }
  } catch (...) {
    // The failure was reported where it happened (or needs no event); the receiver decides.
  }
  // Reached after any failure too, so the receiver hears once per run; its own exceptions are
  // swallowed so that finished_ is still set.
  try {
    receiver_.OnUrlInfo(result_);
  } catch (...) {
  }
  finished_ = true;
  return 0;
}

bool QueryUrlInfoThread::AskPackageInformation() {
  IPkgInfo* info = sources_.pkg_info ? sources_.pkg_info() : nullptr;
  if (!info)
    return false;
  // Times are DWORD milliseconds compared by unsigned differences, which stay correct when
  // timeGetTime wraps around.
  const DWORD start = ::timeGetTime();
  int32_t state = info->GetState();
  // Placing the last round one full interval back lets the first round probe without a pause.
  DWORD last_round = start - kProbeRoundMinMs;
  // State 1 ends the wait and state 2 gives up; any other state keeps waiting until more than
  // kPackageInfoWaitMs has passed.
  while (state != 1) {
    if (state == 2)
      return false;
    ThrowIfStopRequested();
    const DWORD now = ::timeGetTime();
    if (now - start > kPackageInfoWaitMs)
      return false;
    // Keeps rounds at least kProbeRoundMinMs apart: if 30 ms have passed since the last round, it
    // pauses 70 ms.
    if (now - last_round < kProbeRoundMinMs)
      Pause(kProbeRoundMinMs - (now - last_round));
    last_round = ::timeGetTime();
    if (!ProbeNetwork()) {
      SupportLog("query", "package information pending and no probe host answers");
      ReportQueryError("网络失败");
      throw Failure("network connect error");
    }
    state = info->GetState();
  }
  const int32_t count = info->GetDownloadUrlCount();
  if (count <= 0)
    return false;
  const char* version = info->GetVersionCode();
  const std::string version_code = version ? version : "";
  // Addresses are asked in order, and each one that answers with a size is added to
  // result_.addresses. A null address text becomes empty and is skipped, while an address whose
  // HEAD query yields no header lines throws out of QueryAddress and ends the loop.
  for (int32_t i = 0; i < count; ++i) {
    ThrowIfStopRequested();
    const char* url = info->GetDownloadUrl(i);
    QueryAddress(url ? url : "", version_code);
  }
  return !result_.addresses.empty();
}

bool QueryUrlInfoThread::ProbeNetwork() {
  for (const std::string& host : sources_.probe_hosts) {
    ThrowIfStopRequested();
    const bool reached = ProbeHost(host);
    SupportLog("query", "network probe %s:%u: %s", host.c_str(),
               static_cast<unsigned>(sources_.probe_port), reached ? "reached" : "failed");
    if (reached)
      return true;
  }
  return false;
}

bool QueryUrlInfoThread::ProbeHost(const std::string& host) const {
  uint32_t address = 0;
  // Resolving and connecting each get two tries; the socket is closed whatever the outcome,
  // because only reachability is wanted.
  if (!SystemResolve(host, &address) && !SystemResolve(host, &address))
    return false;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET)
    return false;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = ::htons(sources_.probe_port);
  to.sin_addr.s_addr = address;
  const sockaddr* target = reinterpret_cast<const sockaddr*>(&to);
  const bool connected =
      ::connect(s, target, sizeof(to)) == 0 || ::connect(s, target, sizeof(to)) == 0;
  ::closesocket(s);
  return connected;
}

bool QueryUrlInfoThread::QueryAddress(const std::string& address, const std::string& version) {
  if (address.empty())
    return false;
  current_ = ParseUrl(address);
  std::string final_address = address;
  const ReplyHeader reply = HeaderQuery(&final_address);
  if (reply.lines.empty()) {
    ReportQueryError("获取头信息失败");
    throw Failure("http get url header information error");
  }
  // The file name, and the size with its validators, come from the first address that answers;
  // later addresses only add to `addresses`.
  if (result_.file_name.empty()) {
    // Names from the network (the offered name, the version code) become part of the package
    // path: the name settled on always passes the package name rule.
    result_.file_name =
        QueriedPackageFileName(AnsiToWide(DispositionFileName(reply.lines)),
                               LastPathComponent(sources_.own_module_path), Utf8ToWide(version));
  }
  if (result_.size <= 0) {
    result_.size = reply.content_length;
    result_.etag = HeaderValue(reply.lines, "ETag");
    result_.last_modified = HeaderValue(reply.lines, "Last-Modified");
  }
  // An answer without a positive length undoes the fields it set, so the next address can fill
  // them afresh; this address is not recorded.
  if (result_.size <= 0) {
    result_.etag.clear();
    result_.last_modified.clear();
    result_.file_name.clear();
    return false;
  }
  result_.addresses.push_back(final_address);
  return true;
}

ReplyHeader QueryUrlInfoThread::HeaderQuery(std::string* address) {
  std::set<std::string> asked;
  for (int step = 0; step <= kMaxRedirects; ++step) {
    // A repeated address means a loop. The step count allows at most kMaxRedirects + 1 requests,
    // six with the current value.
    if (!asked.insert(*address).second)
      return ReplyHeader();  // the chain came back to an address it asked before
    const UrlParts parts = ParseUrl(*address);
    current_ = parts;
    ReplyHeader reply = HeadWithAttempts(parts);
    const int status = StatusNumber(reply.status);
    // Any status below 300 counts as the final answer.
    if (status >= 0 && status < 300)
      return reply;
    if (status >= 300 && status <= 399) {
      std::string next;
      if (!RedirectTarget(reply.lines, parts.host, parts.port, &next))
        return reply;  // a 3xx without a Location keeps its own lines
      *address = next;
      continue;
    }
    return ReplyHeader();  // 400 and above, or no status at all
  }
  return ReplyHeader();  // too many redirects
}

ReplyHeader QueryUrlInfoThread::HeadWithAttempts(const UrlParts& parts) {
  ReplyHeader reply;
  // Up to kHeadAttempts tries per address, each on a fresh connection, with a stop check before
  // each try and kHeadPauseMs between failed ones.
  for (int attempt = 1; attempt <= kHeadAttempts; ++attempt) {
    ThrowIfStopRequested();
    // A host that cannot be resolved even by the fallback resolver ends the query here.
    CTCPHttp http(parts.host, parts.port);
    http.SetReceiveTimeout(kHeadTimeoutMs);
    http.SetSendTimeout(kHeadTimeoutMs);
    const DWORD started = ::timeGetTime();
    std::string failure;
    // Exceptions from the request itself become an empty reply and are logged; only a failure in
    // the constructor escapes.
    try {
      reply = http.Head(parts.host, parts.path);
    } catch (const std::exception& error) {
      reply = ReplyHeader();
      failure = error.what();
    }
    SupportLog("query", "HEAD http://%s:%u%s attempt %d: %s, %lu ms, length %lld",
               parts.host.c_str(), static_cast<unsigned>(parts.port), parts.path.c_str(), attempt,
               failure.empty() ? (reply.status.empty() ? "no status" : reply.status.c_str())
                               : failure.c_str(),
               static_cast<unsigned long>(::timeGetTime() - started),
               static_cast<long long>(reply.content_length));
    // Any header line counts as an answer here, whatever its status; HeaderQuery judges the
    // status.
    if (!reply.lines.empty())
      return reply;
    // After the last failed attempt the error is reported and the empty reply returned, which
    // QueryAddress turns into a Failure.
    if (attempt == kHeadAttempts)
      ReportQueryError("重试次数过多");
    else
      Pause(kHeadPauseMs);
  }
  return reply;
}

}  // namespace tavrin
