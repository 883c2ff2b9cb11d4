/*
 * Runs the welcome request on the worker thread. It reads the channel from the process settings
 * and, when there is one, fetches and parses the welcome reply into the target. It ends by
 * publishing done, or failed with the failure text set first.
 */
#include "gateway/read_server_info_thread.h"

#include <exception>
#include <utility>

#include "core/support/process_settings.h"
#include "gateway/gateway_fetch.h"
#include "gateway/server_info.h"

namespace tavrin {

CReadServerInfoThread::CReadServerInfoThread(CServerInfo* target, ServerInfoRequestSetup setup)
    : target_(target), setup_(std::move(setup)) {}

CReadServerInfoThread::~CReadServerInfoThread() {
  Stop();
  WaitForExit();
}

void CReadServerInfoThread::Stop() {
  stop_.Request();
}

int32_t CReadServerInfoThread::Run() {
  try {
    const std::string channel =
        WithProcessSettings([](ProcessSettings& settings) { return settings.channel; });
    // Without a channel nothing is sent; the record keeps its empty fields and the run still
    // counts as done.
    if (!channel.empty()) {
      const GatewayFetch fetch = setup_.fetch ? setup_.fetch : GatewayFetch(&FetchGatewayBody);
      const std::string body =
          RequestWelcomeBody(fetch, stop_, setup_.endpoints, BuildWelcomePath(channel));
      target_->Update(ParseWelcomeReply(body));
    }
    // Reached after Update, so fields are complete before the state leaves pending.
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
