// A program that reports the way the installer does, for tests that need a process of its own
// (one analytics library per process, a crash, a run that ends). It carries the real analytics
// archive as resource 105.
//
//   reporter_probe startup <tag>         start-up and exit reports through the process-wide
//                                        reporter, default cache folder; pSoftInstall carries
//                                        soft_package_name = <tag>
//   reporter_probe event <cache> <tag> [release]
//                                        one pSoftInstall (soft_package_name = <tag>) through a
//                                        reporter whose cache folder is <cache>, then ends; with
//                                        "release", releases the library first (which delivers
//                                        everything queued, earlier runs' records included)
//   reporter_probe crash <cache> <tag>   as "event", then crashes with an access violation
//
// Prints "failure=<text that ended the preparation>" and "sent=<0|1>". Exit code 0, or the
// crash's exception code, or 2 for wrong arguments.
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/support/text_convert.h"
#include "telemetry/logger_server.h"
#include "telemetry/logger_server_impl.h"

namespace {

bool SendSoftInstall(tavrin::ILoggerServer& reporter, const std::string& tag) {
  reporter.ClearProperties();
  reporter.SetBoolProperty("is_first_install", true);
  reporter.SetStringProperty("soft_package_name", tag);
  reporter.SetIntProperty("download_time", 3);
  reporter.SetStringProperty("parent_app_name", "explorer.exe");
  reporter.SetStringProperty("install_type", "安装器");
  return reporter.SendEvent("pSoftInstall");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"startup" && argc == 3) {
    const std::string tag = tavrin::WideToUtf8(argv[2]);
    tavrin::ILoggerServer& reporter = tavrin::LoggerServer();
    // As start-up: the start event, then the start record and the run record.
    const bool sent = SendSoftInstall(reporter, tag) && reporter.SendStartRecord(1, "", "", "") &&
                      reporter.SendRunRecord(4, "0001", "0001", tag + ".exe", "", {});
    // As the end of the entry point: the exit run record, then the quit event.
    reporter.SendRunRecord(4, "0001", "0002", "", "", {});
    reporter.ClearProperties();
    reporter.SetStringProperty("event_name", "软件退出");
    const bool quit = reporter.SendEvent("vSoftQuit");
    std::printf("failure=%s\nsent=%d\n",
                static_cast<tavrin::CLoggerServer&>(reporter).preparation_failure().c_str(),
                sent && quit ? 1 : 0);
    return 0;  // the reporter's library is released at exit, which delivers what is queued
  }
  const bool release = argc == 5 && std::wstring(argv[4]) == L"release";
  if ((command == L"event" || command == L"crash") &&
      (argc == 4 || (release && command == L"event"))) {
    std::wstring cache = argv[2];
    if (cache.back() != L'\\')
      cache += L'\\';
    const std::string tag = tavrin::WideToUtf8(argv[3]);
    static tavrin::CLoggerServer* reporter = new tavrin::CLoggerServer(nullptr, cache);
    const bool sent = SendSoftInstall(*reporter, tag);
    std::printf("failure=%s\nsent=%d\n", reporter->preparation_failure().c_str(), sent ? 1 : 0);
    std::fflush(stdout);
    if (command == L"crash") {
      volatile int* nowhere = nullptr;
      *nowhere = 1;
    }
    if (release)
      reporter->ReleaseAnalytics();
    // Otherwise ends without releasing the library: what was not delivered yet stays in the spool.
    return 0;
  }
  std::fputs(
      "usage: reporter_probe startup <tag> | event <cache> <tag> [release] | crash <cache> <tag>\n",
      stderr);
  return 2;
}
