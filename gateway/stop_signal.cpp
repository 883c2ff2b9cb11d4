#include "gateway/stop_signal.h"

namespace tavrin {
namespace {

// Without the event a pause sleeps in slices of this many milliseconds, checking the flag.
constexpr uint32_t kPauseSliceMs = 10;

}  // namespace

CStopSignal::CStopSignal() {
  event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CStopSignal::~CStopSignal() {
  if (event_)
    ::CloseHandle(event_);
}

void CStopSignal::Request() {
  requested_ = true;
  if (event_)
    ::SetEvent(event_);
}

bool CStopSignal::StopRequested() {
  return requested_.load();
}

void CStopSignal::Pause(uint32_t milliseconds) {
  if (event_) {
    ::WaitForSingleObject(event_, milliseconds);
    return;
  }
  for (uint32_t waited = 0; waited < milliseconds && !requested_.load(); waited += kPauseSliceMs)
    ::Sleep(kPauseSliceMs);
}

}  // namespace tavrin
