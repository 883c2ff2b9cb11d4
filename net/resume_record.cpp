/*
 * Writes and reads the text record of an unfinished download and decides whether a record that was
 * read may be continued. FormatResumeRecord builds the body in a fixed key order and appends an
 * MD5 check line. ParseResumeRecord verifies that check, reads each line, and in the end accepts
 * only a text that FormatResumeRecord reproduces byte for byte. ResumeRecordFits then compares
 * every field with what the current run found, and ResumedBytes sums the bytes already on disk.
 */
#include "net/resume_record.h"

#include <cstring>
#include <set>

#include "telemetry/md5.h"

namespace tavrin {
namespace {

constexpr char kFirstLine[] = "tavrin-resume 1";
constexpr char kCheckKey[] = "check=";
constexpr size_t kMaxDigits = 18;  // keeps every number far below the 64-bit limit

// Catches any byte below 0x20 (newline included) or 0x7f; bytes of 0x80 and above, as in UTF-8
// text, pass.
bool HasControl(const std::string& text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f)
      return true;
  }
  return false;
}

// Takes digits only, with no sign. With at most 18 of them the largest value, eighteen nines,
// stays below the int64_t maximum of about 9.22 * 10^18, so the accumulation cannot overflow.
bool ReadNumber(const std::string& text, int64_t* value) {
  if (text.empty() || text.size() > kMaxDigits)
    return false;
  int64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

// "first last position", three plain numbers split by single blanks.
bool ReadSegment(const std::string& text, ResumeSegment* segment) {
  // Splits at the first two blanks; a third blank lands in the last number and fails its digit
  // check.
  const size_t a = text.find(' ');
  if (a == std::string::npos)
    return false;
  const size_t b = text.find(' ', a + 1);
  if (b == std::string::npos)
    return false;
  return ReadNumber(text.substr(0, a), &segment->first) &&
         ReadNumber(text.substr(a + 1, b - a - 1), &segment->last) &&
         ReadNumber(text.substr(b + 1), &segment->position);
}

// A name that can only mean a file in the record's own folder (bytes of UTF-8 text).
bool IsBareName(const std::string& name) {
  if (name.empty() || name == "." || name == "..")
    return false;
  if (name.find_first_of("\\/:*?\"<>|") != std::string::npos || HasControl(name))
    return false;
  // Windows drops a trailing dot or blank from file names, so such a name could open a different
  // file than the one it spells.
  return name.back() != '.' && name.back() != ' ';
}

}  // namespace

std::string FormatResumeRecord(const ResumeRecord& record) {
  const std::string* texts[] = {&record.file_name, &record.address,  &record.md5,
                                &record.version_code, &record.etag, &record.last_modified};
  // A newline inside a value would split its line so that no parse could read the record back, so
  // any control character yields the empty text.
  for (const std::string* text : texts) {
    if (HasControl(*text))
      return std::string();
  }
  if (record.segments.empty() || record.segments.size() > kResumeMaxSegments)
    return std::string();
  std::string body;
  body += std::string(kFirstLine) + "\n";
  body += "file=" + record.file_name + "\n";
  body += "address=" + record.address + "\n";
  body += "md5=" + record.md5 + "\n";
  body += "version=" + record.version_code + "\n";
  body += "package_size=" + std::to_string(record.package_size) + "\n";
  body += "etag=" + record.etag + "\n";
  body += "last_modified=" + record.last_modified + "\n";
  body += "length=" + std::to_string(record.length) + "\n";
  for (const ResumeSegment& s : record.segments) {
    body += "segment=" + std::to_string(s.first) + " " + std::to_string(s.last) + " " +
            std::to_string(s.position) + "\n";
  }
  // The check line is "check=" followed by Md5Hex of the whole body, final newline included.
  return body + kCheckKey + Md5Hex(body) + "\n";
}

bool ParseResumeRecord(const std::string& text, ResumeRecord* record) {
  if (text.size() > kResumeRecordLimit || text.empty() || text.back() != '\n')
    return false;
  // The check line covers every byte before it.
  const size_t check_at = text.rfind('\n', text.size() - 2);
  if (check_at == std::string::npos)
    return false;
  const std::string body = text.substr(0, check_at + 1);
  const std::string check = text.substr(check_at + 1, text.size() - check_at - 2);
  if (check != kCheckKey + Md5Hex(body))
    return false;

  ResumeRecord parsed;
  std::set<std::string> seen;
  size_t at = 0;
  bool first_line = true;
  while (at < body.size()) {
    const size_t end = body.find('\n', at);  // the body ends with "\n"
    const std::string line = body.substr(at, end - at);
    at = end + 1;
    if (HasControl(line))
      return false;
    if (first_line) {
      if (line != kFirstLine)
        return false;
      first_line = false;
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      return false;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    // Segment lines may repeat up to kResumeMaxSegments times; every other key may appear only
    // once.
    if (key == "segment") {
      ResumeSegment segment;
      if (parsed.segments.size() >= kResumeMaxSegments || !ReadSegment(value, &segment))
        return false;
      parsed.segments.push_back(segment);
      continue;
    }
    if (!seen.insert(key).second)
      return false;
    if (key == "file") {
      parsed.file_name = value;
    } else if (key == "address") {
      parsed.address = value;
    } else if (key == "md5") {
      parsed.md5 = value;
    } else if (key == "version") {
      parsed.version_code = value;
    } else if (key == "package_size") {
      if (!ReadNumber(value, &parsed.package_size))
        return false;
    } else if (key == "etag") {
      parsed.etag = value;
    } else if (key == "last_modified") {
      parsed.last_modified = value;
    } else if (key == "length") {
      if (!ReadNumber(value, &parsed.length))
        return false;
    } else {
      return false;
    }
  }
  // The eight keys are file, address, md5, version, package_size, etag, last_modified and length.
  if (first_line || seen.size() != 8 || parsed.segments.empty())
    return false;
  // Only the writer's own spelling counts: keys in its order, numbers without leading zeros. The
  // fields above can each be read, but another spelling is not a record this program wrote.
  if (FormatResumeRecord(parsed) != text)
    return false;
  *record = parsed;
  return true;
}

bool ResumeRecordFits(const ResumeRecord& record, const ResumeFacts& facts,
                      const std::vector<SegmentRange>& ranges) {
  if (!IsBareName(record.file_name) || record.file_name != facts.file_name)
    return false;
  // An empty MD5 in this run never matches, so a run without one always starts over.
  if (facts.md5.empty() || record.md5 != facts.md5)
    return false;
  if (record.version_code != facts.version_code || record.package_size != facts.package_size)
    return false;
  if (record.etag != facts.etag || record.last_modified != facts.last_modified)
    return false;
  if (facts.length <= 0 || record.length != facts.length)
    return false;
  if (record.segments.size() != ranges.size())
    return false;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const ResumeSegment& s = record.segments[i];
    if (s.first != ranges[i].first || s.last != ranges[i].last)
      return false;
    // A position of last + 1 means the segment is complete. The segment must also end inside the
    // length: a length of 100 allows last up to 99.
    if (s.position < s.first || s.position > s.last + 1 || s.last >= facts.length)
      return false;
  }
  return true;
}

int64_t ResumedBytes(const ResumeRecord& record) {
  int64_t bytes = 0;
  // Each segment adds position - first: a segment 0..99 at position 40 adds 40.
  for (const ResumeSegment& s : record.segments)
    bytes += s.position - s.first;
  return bytes;
}

}  // namespace tavrin
