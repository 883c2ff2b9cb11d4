#include "components/zav/spool.h"

#include <cstdio>

namespace zav {
namespace {

constexpr DWORD kLockWaitMs = 10000;

// FNV-1a of the lower-cased path: one mutex name per spool folder.
std::wstring MutexNameFor(const std::wstring& path) {
  uint64_t hash = 1469598103934665603ull;
  for (wchar_t c : path) {
    if (c >= L'A' && c <= L'Z')
      c = static_cast<wchar_t>(c - L'A' + L'a');
    hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
  }
  std::wstring name = L"Local\\ZavSpool_";
  for (int shift = 60; shift >= 0; shift -= 4)  // 16 lower-case hexadecimal digits
    name.push_back(L"0123456789abcdef"[(hash >> shift) & 0xF]);
  return name;
}

// Reads at most `limit` bytes of the file; `cut` tells whether more was there. The spool lives in
// a folder any process of the user can write: its size is never trusted.
bool ReadFileBounded(const std::wstring& path, size_t limit, std::string* content, bool* cut) {
  content->clear();
  *cut = false;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  char buffer[65536];
  DWORD read = 0;
  bool ok = true;
  while (content->size() < limit) {
    const DWORD want = static_cast<DWORD>(
        limit - content->size() < sizeof(buffer) ? limit - content->size() : sizeof(buffer));
    ok = ::ReadFile(file, buffer, want, &read, nullptr) != FALSE;
    if (!ok || read == 0)
      break;
    content->append(buffer, read);
  }
  if (ok && content->size() >= limit) {
    char probe = 0;
    *cut = ::ReadFile(file, &probe, 1, &read, nullptr) && read == 1;
  }
  ::CloseHandle(file);
  return ok;
}

int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes))
    return 0;
  return (static_cast<int64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
}

bool WriteWholeFile(const std::wstring& path,
                    const std::string& content,
                    DWORD disposition,
                    bool append) {
  HANDLE file =
      ::CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const BOOL ok =
      content.empty() ||
      ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  ::FlushFileBuffers(file);
  ::CloseHandle(file);
  return ok && written == content.size();
}

}  // namespace

// Holds the spool mutex for one scope. A mutex abandoned by a process that died while holding
// it counts as taken: every write leaves the file whole or moves it into place atomically.
class Spool::Hold {
 public:
  explicit Hold(HANDLE mutex) : mutex_(mutex) {
    const DWORD wait = mutex_ ? ::WaitForSingleObject(mutex_, kLockWaitMs) : WAIT_FAILED;
    held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  }
  ~Hold() {
    if (held_)
      ::ReleaseMutex(mutex_);
  }
  bool held() const { return held_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
};

Spool::Spool(const std::wstring& folder)
    : path_(folder + L"zav_spool.jsonl"), bad_path_(folder + L"zav_spool.bad.jsonl") {
  mutex_ = ::CreateMutexW(nullptr, FALSE, MutexNameFor(path_).c_str());
}

Spool::~Spool() {
  if (mutex_)
    ::CloseHandle(mutex_);
}

bool Spool::Append(const std::string& line) {
  Hold hold(mutex_);
  if (!hold.held())
    return false;
  if (FileSize(path_) + static_cast<int64_t>(line.size()) + 1 > kMaxSpoolBytes)
    return false;
  // One write of the whole line: a reader never sees half of it.
  return WriteWholeFile(path_, line + "\n", OPEN_ALWAYS, true);
}

std::vector<SpoolEntry> Spool::LoadLocked() {
  std::vector<SpoolEntry> entries;
  std::string content;
  bool cut = false;
  if (!ReadFileBounded(path_, static_cast<size_t>(kMaxSpoolBytes), &content, &cut))
    return entries;
  std::string bad;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    const bool complete = end != std::string::npos;
    if (!complete)
      end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty())
      continue;
    SpoolEntry entry;
    if (complete && ReadSpoolLine(line, &entry.id, &entry.destination)) {
      entry.line = std::move(line);
      entries.push_back(std::move(entry));
    } else {
      bad += line + "\n";
    }
  }
  // Bad lines are kept aside for a look, within the same bound as the spool; beyond it they are
  // dropped. A spool above the bound (appends never make one) keeps only what was read.
  if (!bad.empty() &&
      FileSize(bad_path_) + static_cast<int64_t>(bad.size()) <= kMaxSpoolBytes) {
    WriteWholeFile(bad_path_, bad, OPEN_ALWAYS, true);
  }
  if (!bad.empty() || cut)
    RewriteLocked(entries);
  return entries;
}

bool Spool::RewriteLocked(const std::vector<SpoolEntry>& entries) {
  if (entries.empty())
    return ::DeleteFileW(path_.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
  std::string content;
  for (const auto& entry : entries)
    content += entry.line + "\n";
  // Write aside, then move into place: a crash leaves either the old or the new spool.
  const std::wstring temporary = path_ + L".tmp";
  if (!WriteWholeFile(temporary, content, CREATE_ALWAYS, false)) {
    ::DeleteFileW(temporary.c_str());
    return false;
  }
  if (!::MoveFileExW(temporary.c_str(), path_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ::DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

std::vector<SpoolEntry> Spool::PeekBatch(size_t max_records, size_t max_bytes) {
  std::vector<SpoolEntry> batch;
  Hold hold(mutex_);
  if (!hold.held())
    return batch;
  std::vector<SpoolEntry> entries = LoadLocked();
  size_t bytes = 0;
  for (auto& entry : entries) {
    if (batch.size() >= max_records || (!batch.empty() && bytes + entry.line.size() > max_bytes))
      break;
    if (!batch.empty() &&
        DestinationUrl(entry.destination) != DestinationUrl(batch.front().destination))
      continue;
    bytes += entry.line.size();
    batch.push_back(std::move(entry));
  }
  return batch;
}

bool Spool::Remove(const std::set<std::string>& ids) {
  Hold hold(mutex_);
  if (!hold.held())
    return false;
  std::vector<SpoolEntry> entries = LoadLocked();
  std::vector<SpoolEntry> kept;
  for (auto& entry : entries) {
    if (!ids.count(entry.id))
      kept.push_back(std::move(entry));
  }
  if (kept.size() == entries.size())
    return true;
  return RewriteLocked(kept);
}

std::vector<SpoolEntry> Spool::ReadAll() {
  Hold hold(mutex_);
  if (!hold.held())
    return {};
  return LoadLocked();
}

}  // namespace zav
