// Drives the reader of the resume record, a file an unelevated user can write: nothing may
// crash, a record that parses must survive being written and read again unchanged, and one that
// fits a download may never claim bytes outside its segments or a name outside its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/download_rules.h"
#include "net/resume_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavrin::ResumeRecord record;
  if (!tavrin::ParseResumeRecord(text, &record))
    return 0;
  const std::string again = tavrin::FormatResumeRecord(record);
  tavrin::ResumeRecord reread;
  if (again.empty() || !tavrin::ParseResumeRecord(again, &reread) || again != text)
    std::abort();
  tavrin::ResumeFacts facts;
  facts.file_name = record.file_name;
  facts.md5 = record.md5;
  facts.version_code = record.version_code;
  facts.package_size = record.package_size;
  facts.etag = record.etag;
  facts.last_modified = record.last_modified;
  facts.length = record.length;
  const std::vector<tavrin::SegmentRange> ranges = tavrin::SplitSegments(
      record.length, static_cast<int32_t>(record.segments.size()));
  if (tavrin::ResumeRecordFits(record, facts, ranges)) {
    if (record.file_name.find_first_of("\\/:") != std::string::npos || record.file_name == ".." ||
        tavrin::ResumedBytes(record) > record.length || tavrin::ResumedBytes(record) < 0)
      std::abort();
    for (const tavrin::ResumeSegment& s : record.segments) {
      if (s.position < s.first || s.position > s.last + 1 || s.last >= record.length)
        std::abort();
    }
  }
  return 0;
}
