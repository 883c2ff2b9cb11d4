#include "core/support/support_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/support/plain_file.h"
#include "core/support/support_log_format.h"
#include "core/support/thread.h"
#include "core/support/xmutex.h"

namespace tavrin {
namespace {

constexpr wchar_t kLogName[] = L"TavrinOrvikSetup.log";
constexpr wchar_t kPreviousLogName[] = L"TavrinOrvikSetup.1.log";
constexpr size_t kQueueLimit = 4096;      // lines waiting; later ones are counted and dropped
constexpr size_t kReplayedLines = 24;     // the first lines of a run, written again after a turn
constexpr DWORD kWriterWakeMs = 250;      // the writer looks at the queue at least this often

class SupportLogWriter;

// Everything the log shares between the callers and the writer thread.
struct LogState {
  CXMutex lock;  // guards the fields below (never held while writing to the file)
  std::deque<std::string> queue;
  size_t dropped = 0;
  bool stopping = false;
  std::wstring path;  // of the open log, empty when none
  HANDLE wake = nullptr;  // auto-reset event that the writer waits on
  std::unique_ptr<SupportLogWriter> writer;
};

LogState& State() {
  static LogState* state = new LogState();  // lives until the process ends
  return *state;
}

// Renames the log to its ".1" name (replacing an older one: only the name goes, never a file that
// name pointed to) or, failing that, deletes the name. Renaming or deleting a link moves or
// deletes the link itself.
void PutAside(const std::wstring& folder) {
  const std::wstring log = folder + kLogName;
  const std::wstring previous = folder + kPreviousLogName;
  if (::GetFileAttributesW(log.c_str()) == INVALID_FILE_ATTRIBUTES)
    return;
  if (!::MoveFileExW(log.c_str(), previous.c_str(), MOVEFILE_REPLACE_EXISTING))
    ::DeleteFileW(log.c_str());
}

// A new, empty plain file under the log's name, made by us (never an existing one).
ScopedFileHandle OpenFreshLog(const std::wstring& folder) {
  PutAside(folder);
  return OpenPlainFileForWriting(folder + kLogName, true);
}

class SupportLogWriter final : public COstrelBasedThread {
 public:
  SupportLogWriter(std::wstring folder, ScopedFileHandle file)
      : folder_(std::move(folder)), file_(std::move(file)) {}
  ~SupportLogWriter() override { WaitForExit(); }

  int32_t Run() override {
    LogState& state = State();
    for (;;) {
      ::WaitForSingleObject(state.wake, kWriterWakeMs);
      std::deque<std::string> lines;
      size_t dropped = 0;
      bool stopping = false;
      {
        CXMutexLock hold(state.lock);
        lines.swap(state.queue);
        dropped = state.dropped;
        state.dropped = 0;
        stopping = state.stopping;
      }
      if (dropped > 0)
        lines.push_back(DroppedLine(dropped));
      for (const std::string& line : lines)
        Write(line);
      if (stopping)
        return 0;
    }
  }

 private:
  static std::string DroppedLine(size_t dropped) {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const SupportLogStamp stamp{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                                now.wSecond, now.wMilliseconds};
    return FormatSupportLogLine(stamp, ::GetCurrentThreadId(), "log",
                                std::to_string(dropped) + " lines dropped (queue full)");
  }

  // A write that fails ends the log for this run; the installer goes on as before.
  void Write(const std::string& line) {
    if (!file_)
      return;
    if (SupportLogNeedsRotation(size_, line.size()) && !Turn())
      return;
    if (!AppendToFile(file_.get(), line)) {
      file_.Close();
      return;
    }
    size_ += line.size();
    if (replay_.size() < kReplayedLines && !turned_)
      replay_.push_back(line);
  }

  // The file is full: it becomes the ".1" file and a fresh one starts with the run's first lines.
  bool Turn() {
    file_.Close();
    size_ = 0;
    turned_ = true;
    file_ = OpenFreshLog(folder_);
    if (!file_) {
      CXMutexLock hold(State().lock);
      State().path.clear();
      return false;
    }
    std::string head;
    for (const std::string& line : replay_)
      head += line;
    head += "(continued: the earlier lines of this run are in TavrinOrvikSetup.1.log)\r\n";
    if (!AppendToFile(file_.get(), head)) {
      file_.Close();
      return false;
    }
    size_ = head.size();
    return true;
  }

  const std::wstring folder_;
  ScopedFileHandle file_;
  size_t size_ = 0;
  bool turned_ = false;
  std::vector<std::string> replay_;
};

std::wstring TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH + 1)
    return std::wstring();
  return std::wstring(buffer, length);
}

}  // namespace

void SupportLog(const char* part, const char* format, ...) {
  char message[kSupportLogMessageLimit + 64];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(message, sizeof(message), format ? format : "", args);
  va_end(args);
  if (n < 0)
    message[0] = '\0';
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  const SupportLogStamp stamp{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                              now.wSecond, now.wMilliseconds};
  try {
    std::string line =
        FormatSupportLogLine(stamp, ::GetCurrentThreadId(), part ? part : "", message);
    LogState& state = State();
    CXMutexLock hold(state.lock);
    if (state.queue.size() >= kQueueLimit) {
      ++state.dropped;
      return;
    }
    state.queue.push_back(std::move(line));
  } catch (...) {
    // Out of memory: the line is lost, nothing else changes.
  }
}

bool StartSupportLog(const std::wstring& folder_in) {
  LogState& state = State();
  {
    CXMutexLock hold(state.lock);
    if (state.writer)
      return true;
  }
  std::wstring folder = folder_in.empty() ? TemporaryFolder() : folder_in;
  if (folder.empty())
    return false;
  if (folder.back() != L'\\' && folder.back() != L'/')
    folder += L'\\';
  // A folder that is itself a link could lead the log anywhere.
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  ScopedFileHandle file = OpenFreshLog(folder);
  if (!file)
    return false;
  if (!state.wake)
    state.wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::unique_ptr<SupportLogWriter> writer;
  try {
    writer.reset(new SupportLogWriter(folder, std::move(file)));
  } catch (...) {
    return false;
  }
  if (!writer->HasThread())
    return false;
  {
    CXMutexLock hold(state.lock);
    state.stopping = false;
    state.path = folder + kLogName;
    state.writer = std::move(writer);
    state.writer->Resume();
  }
  return true;
}

void StopSupportLog() {
  LogState& state = State();
  std::unique_ptr<SupportLogWriter> writer;
  {
    CXMutexLock hold(state.lock);
    if (!state.writer)
      return;
    state.stopping = true;
    writer = std::move(state.writer);
  }
  if (state.wake)
    ::SetEvent(state.wake);
  writer.reset();  // drains the queue and ends
  CXMutexLock hold(state.lock);
  state.stopping = false;
  state.path.clear();
}

std::string LogSafeText(const std::wstring& text) {
  std::wstring out = text;
  wchar_t profile[MAX_PATH + 1] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH + 1);
  if (length > 3 && length <= MAX_PATH) {
    const std::wstring folder(profile, length);
    for (size_t at = 0; (at = out.find(folder, at)) != std::wstring::npos;) {
      out.replace(at, folder.size(), L"%USERPROFILE%");
      at += 13;
    }
  }
  std::string utf8;
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, out.c_str(), static_cast<int>(out.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (size > 0) {
    utf8.resize(static_cast<size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, out.c_str(), static_cast<int>(out.size()), &utf8[0], size,
                          nullptr, nullptr);
  }
  return utf8;
}

std::wstring SupportLogPath() {
  LogState& state = State();
  CXMutexLock hold(state.lock);
  return state.path;
}

}  // namespace tavrin
