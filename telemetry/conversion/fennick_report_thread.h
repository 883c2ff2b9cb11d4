// The ad-conversion report: one multipart POST to the conversion collector after a successful
// installation, for channels whose welcome information turns it on, and only when the optional
// user-id library "FennickUID.dll" in the analytics cache folder gives an id.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/support/thread.h"

namespace tavrin {

class CFennickReportThread : public COstrelBasedThread {
 public:
  // The endpoint is the conversion collector (host and port 80 in deployment); tests point it
  // elsewhere. The creator calls Resume().
  // Where the run takes the application name and the user id from; the defaults read the
  // welcome information and FennickUID.dll in the analytics cache folder.
  struct Sources {
    std::function<std::string()> app_name;
    std::function<std::string()> uid;
  };
  CFennickReportThread();
  CFennickReportThread(std::string host, uint16_t port, Sources sources = {});
  ~CFennickReportThread() override;

  // 0 once the service accepted the report (a 2xx status, with or without a body), 1 on any
  // failure (nobody reads it). Only failed attempts are repeated, at most 3 in all.
  int32_t Run() override;

  // Asks the thread to give up at its next check point. Callable from any thread.
  void Stop() { stop_ = true; }

  // The text of the failure that ended the run (empty after an accepted report or while
  // running): "parse decrypt data error" when no attempt got a reply, "request error" when the
  // last reply was not a 2xx.
  std::string failure() const;
  // The fields the run collected (after it has ended).
  std::map<std::string, std::string> fields() const;

  // The owner's end of the thread: sets the stop flag and waits 1 ms. A thread that has ended is
  // deleted. One still inside a network exchange is let go: it holds no lock while it waits on
  // the network, finishes within its time-outs (or ends with the process), and is never waited
  // for, so the installer never hangs at exit.
  static void StopAndRelease(std::unique_ptr<CFennickReportThread> thread);

 private:
  void Fail(const char* text);

  const std::string host_;
  const uint16_t port_;
  Sources sources_;
  std::atomic<bool> stop_{false};
  std::string failure_;                         // written by the thread before it ends
  std::map<std::string, std::string> fields_;  // written by the thread before it ends
};

// The id from "FennickUID.dll" in `cache_folder` (zeroed 33-byte buffer, 33); empty when the
// library or its function is missing or gives nothing.
std::string ReadFennickUid(const std::wstring& cache_folder);

}  // namespace tavrin
