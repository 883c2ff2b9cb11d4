#include "gateway/read_pkg_info_thread.h"

#include <exception>
#include <utility>

#include "core/store/app_info.h"
#include "core/support/text_convert.h"
#include "gateway/gateway_fetch.h"
#include "gateway/pkg_info.h"

namespace tavrin {

CReadPkgInfoThread::CReadPkgInfoThread(CPkgInfo* target, PkgInfoRequestSetup setup)
    : target_(target), setup_(std::move(setup)) {}

CReadPkgInfoThread::~CReadPkgInfoThread() {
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
    const PackageReply reply = ParsePackageReply(body, InitialPackageSizes(setup_.windows64));
    target_->Update(reply);
    target_->Publish(kInfoDone);
    return 0;
  } catch (const std::exception& failure) {
    failure_ = failure.what();
  } catch (...) {
    failure_ = "unknown failure";
  }
  target_->Publish(kInfoFailed);
  return 1;
}

}  // namespace tavrin
