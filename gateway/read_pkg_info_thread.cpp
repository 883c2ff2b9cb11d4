/*
 * Runs the package request on the worker thread. It builds the path from the installed version and
 * the system kind, then fetches the body under the stop signal. It parses the body with this
 * system's fallback sizes, copies the result into the target and publishes done. Any exception
 * becomes the failure text and the failed state.
 */
#include "gateway/read_pkg_info_thread.h"

#include <exception>
#include <utility>

#include "core/store/app_info.h"
#include "core/support/support_log.h"
#include "core/support/text_convert.h"
#include "gateway/gateway_fetch.h"
#include "gateway/pkg_info.h"

namespace tavrin {

CReadPkgInfoThread::CReadPkgInfoThread(CPkgInfo* target, PkgInfoRequestSetup setup)
    : target_(target), setup_(std::move(setup)) {}

CReadPkgInfoThread::~CReadPkgInfoThread() {
  // Stopping first cuts a pending request or pause short, so the wait that follows does not last
  // through a whole retry loop.
  Stop();
  WaitForExit();
}

void CReadPkgInfoThread::Stop() {
  stop_.Request();
}

int32_t CReadPkgInfoThread::Run() {
  try {
    IAppInfo& app_info = setup_.app_info ? *setup_.app_info : CAppInfo::Instance();
    const std::string path =
        BuildPackagePath(WideToUtf8(app_info.GetAppVersion()), setup_.windows64);
    const GatewayFetch fetch = setup_.fetch ? setup_.fetch : GatewayFetch(&FetchGatewayBody);
    const std::string body = RequestPackageBody(fetch, stop_, setup_.endpoints, path);
    // These are the same initial sizes the record was built with, so a reply size of 0 falls back
    // to what readers already saw.
    const PackageReply reply = ParsePackageReply(body, InitialPackageSizes(setup_.windows64));
    target_->Update(reply);
    // Update comes first so that a reader who sees done finds every field already written.
    target_->Publish(kInfoDone);
    SupportLog("gateway", "package information: version %s, size %lld, %u download address(es), "
               "MD5 %s", reply.version_code.empty() ? "(none)" : reply.version_code.c_str(),
               static_cast<long long>(reply.package_size),
               static_cast<unsigned>(reply.addresses.size()),
               reply.md5.empty() ? "(none)" : reply.md5.c_str());
    return 0;
  } catch (const std::exception& failure) {
    // The failure text is set before Publish below, which is what makes failure() readable once
    // the state leaves pending.
    failure_ = failure.what();
  } catch (...) {
    failure_ = "unknown failure";
  }
  SupportLog("gateway", "package information failed: %s", failure_.c_str());
  target_->Publish(kInfoFailed);
  return 1;
}

}  // namespace tavrin
