/*
 * Wraps SplitUrl so that a failed split is reported as a "vSoftDownloadError" event before the
 * caller gets a Failure with its own fixed text.
 */
#include "core/support/failure.h"
#include "net/url.h"
#include "telemetry/logger_server.h"

namespace tavrin {

UrlParts ParseUrl(const std::string& url) {
  try {
    return SplitUrl(url);
  } catch (const Failure&) {
    ILoggerServer& logger = LoggerServer();
    logger.ClearProperties();
    logger.SetStringProperty("error_type", "获取下载信息线程出错");
    logger.SetStringProperty("error_status", "初始化失败");
    logger.SendEvent("vSoftDownloadError");
    throw Failure("init url failed");
  }
}

}  // namespace tavrin
