// The state record of an unfinished download, kept beside the partial package in the package
// folder so that a later run can continue the transfer instead of starting over: the package's
// identity as the gateway announced it, the download host's validators from the address query,
// and how far each segment has been written. Platform-free (built natively too, with the
// sanitizers and a fuzzer).
//
// The record lives in a folder the user can write, so a later run treats it as untrusted input:
// it is read with ParseResumeRecord and used only when ResumeRecordFits says that every fact in
// it agrees with what this run learnt on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/download_rules.h"

namespace tavrin {

// The largest record text accepted (bytes); a longer file is not a record of ours.
constexpr size_t kResumeRecordLimit = 16 * 1024;
// The most segments a record may list.
constexpr size_t kResumeMaxSegments = 16;
// The file name suffix of the record: "<package file name>.resume" beside the package.
inline constexpr wchar_t kResumeRecordSuffix[] = L".resume";

struct ResumeSegment {
  int64_t first = 0;     // first byte of the segment
  int64_t last = 0;      // last byte, inclusive
  int64_t position = 0;  // next byte to fetch: every byte first .. position-1 is on disk
};

struct ResumeRecord {
  // Identity of the package (UTF-8 texts).
  std::string file_name;     // the package file's bare name (the record's own folder)
  std::string address;       // the download address the transfer used
  std::string md5;           // the gateway's MD5 (never empty in a record)
  std::string version_code;  // the gateway's version code (may be empty)
  int64_t package_size = 0;  // the gateway's package size (0 when it gave none)
  // The download host's validators from the address query.
  std::string etag;           // "ETag:" value as sent, quotes included; empty when none
  std::string last_modified;  // "Last-Modified:" value; empty when none
  int64_t length = 0;         // "Content-Length:" of the HEAD answer: the package's length
  std::vector<ResumeSegment> segments;
};

// The record as text: UTF-8 lines "key=value" after a fixed first line, one "segment=" line per
// segment, and a last line with the MD5 of everything before it (a torn or altered record then
// fails to parse). Empty when a text value holds a control character (it could not be read back
// unchanged) or the record has no segments.
std::string FormatResumeRecord(const ResumeRecord& record);

// Reads a record text. False, leaving `record` unspecified, for anything that is not exactly a
// text FormatResumeRecord could have written: a wrong first line, an unknown, repeated or missing
// key, a number that is not plain decimal digits or beyond 18 digits, a value with a control
// character, more than kResumeMaxSegments segments, no segment, a text beyond kResumeRecordLimit
// bytes, a missing or wrong check line.
bool ParseResumeRecord(const std::string& text, ResumeRecord* record);

// What this run learnt: the gateway's announcement and the address query's answer.
struct ResumeFacts {
  std::string file_name;  // the package file name this run would use (UTF-8)
  std::string md5;        // the gateway's MD5; a run without one never resumes
  std::string version_code;
  int64_t package_size = 0;
  std::string etag;
  std::string last_modified;
  int64_t length = 0;  // the size the address query found
};

// Whether a parsed record may be continued in this run: the same package file name (a bare name,
// so the record can only speak of a file in its own folder), the same gateway MD5 (not empty),
// version code and package size, the same validators and length (above 0), and segments that are
// exactly `ranges` (the split this run would make) with every position inside its segment
// (first <= position <= last + 1). Anything else means starting over.
bool ResumeRecordFits(const ResumeRecord& record, const ResumeFacts& facts,
                      const std::vector<SegmentRange>& ranges);

// The bytes a fitting record says are on disk already (the sum over its segments).
int64_t ResumedBytes(const ResumeRecord& record);

}  // namespace tavrin
