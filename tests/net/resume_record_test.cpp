/*
 * Tests how a resume record is written, read back and matched against a new run.
 * FormatResumeRecord turns a ResumeRecord into text and gives empty text for a record it refuses
 * to write. ParseResumeRecord accepts only the exact layout the writer makes, closed by a "check="
 * line holding the MD5 of every byte before it. ResumeRecordFits then decides whether a parsed
 * record may continue a transfer, comparing it with this run's ResumeFacts and with the ranges
 * from SplitSegments. SampleRecord and SampleFacts agree in every field, so each case changes one
 * thing and expects refusal.
 */
#include "net/resume_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/download_rules.h"
#include "telemetry/md5.h"

namespace tavrin {
namespace {

// 4194305 is 4 MiB plus one byte. Split in two, this gives segments 0–2097151 (2097152 bytes) and
// 2097152–4194304 (2097153 bytes), where 4194304 is the last byte index.
constexpr int64_t kLength = 4194305;

ResumeRecord SampleRecord() {
  ResumeRecord r;
  r.file_name = "TavrinOrvik_1.2.0.5.exe";
  r.address = "http://127.20.0.3/download/TavrinOrvik_1.2.0.5.exe";
  r.md5 = "0123456789abcdef0123456789abcdef";
  r.version_code = "1.2.0.5";
  r.package_size = kLength;
  r.etag = "\"5f1-abc\"";
  r.last_modified = "Sat, 12 Dec 2026 10:00:00 GMT";
  r.length = kLength;
  // Each segment is {first, last, position}. Position minus first counts the bytes already done,
  // so the first segment has 1048576 of its 2097152 bytes.
  r.segments = {{0, 2097151, 1048576}, {2097152, 4194304, 3000000}};
  return r;
}

// These facts match SampleRecord field by field, so the pair fits as long as the ranges split
// kLength into two.
ResumeFacts SampleFacts() {
  ResumeFacts f;
  f.file_name = "TavrinOrvik_1.2.0.5.exe";
  f.md5 = "0123456789abcdef0123456789abcdef";
  f.version_code = "1.2.0.5";
  f.package_size = kLength;
  f.etag = "\"5f1-abc\"";
  f.last_modified = "Sat, 12 Dec 2026 10:00:00 GMT";
  f.length = kLength;
  return f;
}

// A text with a valid check line over `body`, as a writer that knew the format would make it.
std::string Signed(const std::string& body) {
  // Appends the MD5 of `body` as the final line, so malformed bodies pass the integrity check and
  // fail only on their own content.
  return body + "check=" + Md5Hex(body) + "\n";
}

TEST(ResumeRecord, WrittenRecordReadsBackUnchanged) {
  const ResumeRecord written = SampleRecord();
  const std::string text = FormatResumeRecord(written);
  ASSERT_FALSE(text.empty());
  ResumeRecord read;
  ASSERT_TRUE(ParseResumeRecord(text, &read));
  EXPECT_EQ(read.file_name, written.file_name);
  EXPECT_EQ(read.address, written.address);
  EXPECT_EQ(read.md5, written.md5);
  EXPECT_EQ(read.version_code, written.version_code);
  EXPECT_EQ(read.package_size, written.package_size);
  EXPECT_EQ(read.etag, written.etag);
  EXPECT_EQ(read.last_modified, written.last_modified);
  EXPECT_EQ(read.length, written.length);
  ASSERT_EQ(read.segments.size(), 2u);
  EXPECT_EQ(read.segments[1].first, 2097152);
  EXPECT_EQ(read.segments[1].last, 4194304);
  EXPECT_EQ(read.segments[1].position, 3000000);
  // ResumedBytes adds position − first over the segments: 1048576 + 902848 = 1951424.
  EXPECT_EQ(ResumedBytes(read), 1048576 + (3000000 - 2097152));
}

// Empty ETag, Last-Modified and version code are still written, and they come back empty rather
// than refused.
TEST(ResumeRecord, EmptyValuesAndNoValidatorsRoundTrip) {
  ResumeRecord r = SampleRecord();
  r.etag.clear();
  r.last_modified.clear();
  r.version_code.clear();
  ResumeRecord read;
  ASSERT_TRUE(ParseResumeRecord(FormatResumeRecord(r), &read));
  EXPECT_TRUE(read.etag.empty());
  EXPECT_TRUE(read.last_modified.empty());
}

TEST(ResumeRecord, ValuesThatCannotBeReadBackAreNeverWritten) {
  struct Case {
    const char* what;
    void (*change)(ResumeRecord*);
  } cases[] = {
      {"line break in the ETag", [](ResumeRecord* r) { r->etag = "\"a\"\nsegment=0 1 2"; }},
      {"carriage return in the address", [](ResumeRecord* r) { r->address += "\r"; }},
      {"NUL in the file name", [](ResumeRecord* r) { r->file_name += std::string(1, '\0'); }},
      {"no segment", [](ResumeRecord* r) { r->segments.clear(); }},
      {"too many segments",
       [](ResumeRecord* r) { r->segments.assign(kResumeMaxSegments + 1, ResumeSegment()); }},
  };
  for (const Case& c : cases) {
    ResumeRecord r = SampleRecord();
    c.change(&r);
    EXPECT_TRUE(FormatResumeRecord(r).empty()) << c.what;
  }
}

// Whatever is not exactly what the writer makes is no record.
TEST(ResumeRecord, MalformedTextsAreRefused) {
  const std::string good = FormatResumeRecord(SampleRecord());
  const std::string body = good.substr(0, good.rfind("check="));
  std::string flipped = good;
  // The header line takes 16 bytes and "file=" takes 5, so the name spans offsets 21 to 43 and
  // offset 40 falls inside it.
  flipped[40] ^= 0x01;  // inside the file name line
  // The body cut before its first segment line is used to rebuild the segment part in new ways.
  const std::string no_segments = body.substr(0, body.find("segment="));
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"torn: cut in the middle", good.substr(0, good.size() / 2)},
      {"torn: check line missing", body},
      {"no final line break", good.substr(0, good.size() - 1)},
      {"one byte changed", flipped},
      {"check over other bytes", body + "check=" + Md5Hex("x") + "\n"},
      {"wrong first line", Signed("tavrin-resume 2\n" + body.substr(body.find('\n') + 1))},
      {"no segment", Signed(no_segments)},
      {"unknown key", Signed(body + "extra=1\n")},
      {"repeated key", Signed(body + "md5=ffffffffffffffffffffffffffffffff\n")},
      {"missing key", Signed(std::string("tavrin-resume 1\nfile=a.exe\nsegment=0 1 0\n"))},
      {"line without =", Signed(body + "segment\n")},
      {"negative number", Signed(body + "segment=-1 5 0\n")},
      {"number with a sign", Signed(body.substr(0, body.find("length=")) + "length=+4194305\n" +
                                    body.substr(body.find("segment=")))},
      {"number too long", Signed(body + "segment=0 1 1234567890123456789\n")},
      {"segment with two numbers", Signed(body + "segment=0 1\n")},
      {"segment with blanks doubled", Signed(body + "segment=0  1 0\n")},
      {"control character in a value", Signed(body + "segment=0 1 0\t\n")},
      {"Windows line ends", Signed(std::string("tavrin-resume 1\r\n") +
                                   body.substr(body.find('\n') + 1))},
      {"number with a leading zero", Signed(body.substr(0, body.find("length=")) +
                                            "length=04194305\n" + body.substr(body.find("segment=")))},
      {"segment number with a leading zero", Signed(no_segments + "segment=00 2097151 1048576\n" +
                                                    body.substr(body.find("segment=2097152")))},
      {"keys in another order", Signed("tavrin-resume 1\n" + body.substr(body.find("address=")) +
                                       "file=TavrinOrvik_1.2.0.5.exe\n")},
      {"segment among the keys",
       Signed(body.substr(0, body.find("md5=")) + "segment=0 2097151 1048576\n" +
              body.substr(body.find("md5="), body.find("segment=") - body.find("md5=")) +
              body.substr(body.find("segment=2097152")))},
      {"beyond the size limit", Signed(body + std::string(kResumeRecordLimit, 'x') + "\n")},
  };
  // The helper signs like the writer: the cases below fail for their own fault only.
  ResumeRecord control;
  // Signing the untouched body must parse. This proves Signed matches the writer's check line.
  ASSERT_TRUE(ParseResumeRecord(Signed(body), &control));
  for (const Case& c : cases) {
    ResumeRecord read;
    EXPECT_FALSE(ParseResumeRecord(c.text, &read)) << c.what;
  }
  // The body already has two segments, so adding kResumeMaxSegments more gives two over the limit.
  std::string many = body;
  for (size_t i = 0; i < kResumeMaxSegments; ++i)
    many += "segment=0 1 0\n";
  ResumeRecord read;
  EXPECT_FALSE(ParseResumeRecord(Signed(many), &read)) << "more segments than allowed";
}

// The record continues a transfer only when every fact agrees with this run's own.
TEST(ResumeRecord, FitsOnlyTheSamePackageWithTheSameValidators) {
  // The record's segment bounds must equal these ranges exactly, and the untouched pair must fit.
  // Each case below therefore fails for its own change.
  const std::vector<SegmentRange> ranges = SplitSegments(kLength, 2);
  EXPECT_TRUE(ResumeRecordFits(SampleRecord(), SampleFacts(), ranges));
  struct Case {
    const char* what;
    void (*record)(ResumeRecord*);
    void (*facts)(ResumeFacts*);
  } cases[] = {
      {"another MD5 from the gateway", nullptr,
       [](ResumeFacts* f) { f->md5 = "ffffffffffffffffffffffffffffffff"; }},
      {"no MD5 from the gateway", [](ResumeRecord* r) { r->md5.clear(); },
       [](ResumeFacts* f) { f->md5.clear(); }},
      {"another version code", nullptr, [](ResumeFacts* f) { f->version_code = "1.2.0.6"; }},
      {"another package size", nullptr, [](ResumeFacts* f) { f->package_size = 5; }},
      {"changed ETag", nullptr, [](ResumeFacts* f) { f->etag = "\"5f1-abd\""; }},
      {"ETag gone", nullptr, [](ResumeFacts* f) { f->etag.clear(); }},
      {"changed Last-Modified", nullptr,
       [](ResumeFacts* f) { f->last_modified = "Sun, 13 Dec 2026 10:00:00 GMT"; }},
      {"changed length", [](ResumeRecord*) {}, [](ResumeFacts* f) { f->length = kLength + 1; }},
      {"another file name", [](ResumeRecord* r) { r->file_name = "other.exe"; }, nullptr},
      {"a path in the file name",
       [](ResumeRecord* r) { r->file_name = "..\\..\\Windows\\TavrinOrvik_1.2.0.5.exe"; },
       [](ResumeFacts* f) { f->file_name = "..\\..\\Windows\\TavrinOrvik_1.2.0.5.exe"; }},
      {"a drive in the file name", [](ResumeRecord* r) { r->file_name = "C:x.exe"; },
       [](ResumeFacts* f) { f->file_name = "C:x.exe"; }},
      {"position beyond the segment",
       [](ResumeRecord* r) { r->segments[0].position = 2097153; }, nullptr},
      {"position beyond the size",
       [](ResumeRecord* r) { r->segments[1].position = kLength + 4096; }, nullptr},
      {"position before the segment",
       [](ResumeRecord* r) { r->segments[1].position = 5; }, nullptr},
      {"another split", [](ResumeRecord* r) { r->segments[0].last = 1000; }, nullptr},
      {"one segment only", [](ResumeRecord* r) { r->segments.pop_back(); }, nullptr},
      {"segment beyond the length",
       [](ResumeRecord* r) { r->segments[1].last = kLength + 10; }, nullptr},
  };
  for (const Case& c : cases) {
    ResumeRecord r = SampleRecord();
    ResumeFacts f = SampleFacts();
    // A null change function leaves that side untouched.
    if (c.record)
      c.record(&r);
    if (c.facts)
      c.facts(&f);
    EXPECT_FALSE(ResumeRecordFits(r, f, ranges)) << c.what;
  }
  // The ends of the allowed positions: nothing yet, and a complete segment.
  ResumeRecord edges = SampleRecord();
  // Allowed positions run from first through last + 1. Position 0 means nothing has been fetched
  // yet, and kLength equals the second segment's last + 1, meaning that segment is complete. By
  // the same rule, 2097153 is past the first segment's limit of 2097152 and is refused above.
  edges.segments[0].position = 0;
  edges.segments[1].position = kLength;
  EXPECT_TRUE(ResumeRecordFits(edges, SampleFacts(), ranges));
}

}  // namespace
}  // namespace tavrin
