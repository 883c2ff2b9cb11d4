// The spool: committed records wait here, one JSON line each, until the collector has them.
// One spool per cache folder ("zav_spool.jsonl"), shared by every thread and process that uses
// that folder (Zav.dll, Zav.exe) under one named mutex. Lines that are not whole records (a torn
// write after a power loss) are moved to "zav_spool.bad.jsonl" and never sent.
#pragma once

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "components/zav/record_json.h"

namespace zav {

struct SpoolEntry {
  std::string id;
  Destination destination;
  std::string line;
};

class Spool {
 public:
  // `folder` ends with a backslash.
  explicit Spool(const std::wstring& folder);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Appends one line (no line break inside). False when the file cannot be written or the
  // spool has reached kMaxSpoolBytes (the user's disk is not filled by an unreachable collector).
  bool Append(const std::string& line);
  // The oldest records for the destination of the oldest record: at most `max_records`, and no
  // more lines once `max_bytes` is reached (always at least one).
  std::vector<SpoolEntry> PeekBatch(size_t max_records, size_t max_bytes);
  // Drops the records with these ids (delivered); other lines, including ones appended meanwhile,
  // stay. False when the spool could not be rewritten (the records are then sent again later).
  bool Remove(const std::set<std::string>& ids);
  // Every record line, oldest first.
  std::vector<SpoolEntry> ReadAll();
  // Reading a spool file never takes more than kMaxSpoolBytes of it: a larger file (which appends
  // never make: someone else wrote it) is cut there, its torn last line set aside as bad.

  const std::wstring& path() const { return path_; }

  static constexpr int64_t kMaxSpoolBytes = 16 * 1024 * 1024;

 private:
  class Hold;
  // The valid entries; invalid lines are moved to the bad file. Called with the mutex held.
  std::vector<SpoolEntry> LoadLocked();
  bool RewriteLocked(const std::vector<SpoolEntry>& entries);

  std::wstring path_;
  std::wstring bad_path_;
  HANDLE mutex_ = nullptr;
};

}  // namespace zav
