/*
 * Unit tests for the pure helpers of the download rules: package file names, reply head and header
 * parsing, range requests, version comparison and segment splitting. Most tests run a table of
 * inputs through one function and check the exact result, so each table fixes a boundary the
 * downloader relies on, such as case sensitivity, first versus last matching line, size limits and
 * 64-bit offsets. The tests share no state and use neither sockets nor files.
 */
#include "net/download_rules.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// The first line containing the case-sensitive key "filename=" decides alone. Its value is split
// on quotes and empty pieces are dropped, which is how filename=""a.exe" still yields a.exe. If
// that first line has an empty value, the result is empty even when a later line names a file.
TEST(DispositionFileName, FirstLineWithTheKeyQuotedOrNot) {
  struct Case {
    std::vector<std::string> lines;
    const char* name;
  } cases[] = {
      {{"HTTP/1.1 200 OK", "Content-Disposition: attachment; filename=\"x.exe\""}, "x.exe"},
      {{"HTTP/1.1 200 OK", "Content-Disposition: attachment; filename=x.exe"}, "x.exe"},
      {{"HTTP/1.1 200 OK", "X: filename=\"\"a.exe\""}, "a.exe"},  // empty pieces dropped
      {{"HTTP/1.1 200 OK", "X: filename="}, ""},
      {{"HTTP/1.1 200 OK", "X: Filename=\"a.exe\""}, ""},  // case-sensitive
      // Only the first line that holds the key is examined.
      {{"HTTP/1.1 200 OK", "A: filename=", "B: filename=b.exe"}, ""},
      {{"HTTP/1.1 200 OK", "Content-Length: 5"}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DispositionFileName(c.lines), c.name) << c.lines.back();
}

// A name passes only if it cannot leave the folder or be reinterpreted by Windows. The table
// rejects path separators, drive prefixes, stream colons, wildcard and reserved characters,
// control characters, a trailing dot or space, and device names with or without an extension.
// COM10 and console are accepted because they are not device names.
TEST(IsBarePackageFileName, OnlyANameThatStaysInTheFolder) {
  struct Case {
    const wchar_t* name;
    bool bare;
  } cases[] = {
      {L"x.exe", true},
      {L"Tavrin Orvik 1.2.exe", true},
      {L"install_qihu3600.exe", true},
      {L"a..b.exe", true},  // dots inside a name are not a path step
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"..\\..\\evil.exe", false},
      {L"../evil.exe", false},
      {L"sub\\x.exe", false},
      {L"C:\\Windows\\x.exe", false},
      {L"C:x.exe", false},
      {L"\\\\server\\share\\x.exe", false},
      {L"x.exe:stream", false},
      {L"x*.exe", false},
      {L"x?.exe", false},
      {L"x\".exe", false},
      {L"x<y>.exe", false},
      {L"x|y.exe", false},
      {L"x\r\n.exe", false},
      {L"x.exe.", false},  // Windows would strip the dot
      {L"x.exe ", false},
      {L"NUL", false},
      {L"nul.exe", false},
      {L"COM1.exe", false},
      {L"lpt9", false},
      {L"CONOUT$", false},
      {L"COM10.exe", true},
      {L"console.exe", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsBarePackageFileName(c.name), c.bare) << std::string(c.name, c.name + wcslen(c.name));
  // The length bound is inclusive: 240 characters pass and 241 fail.
  EXPECT_TRUE(IsBarePackageFileName(std::wstring(240, L'a')));
  EXPECT_FALSE(IsBarePackageFileName(std::wstring(241, L'a')));
}

TEST(PackageNameFromInstallerName, InstallAndVersionSuffixes) {
  struct Case {
    const wchar_t* own;
    const wchar_t* version;
    const wchar_t* package;
  } cases[] = {
      {L"Tavrin_setup.exe", L"1.2.0.5", L"Tavrin_setup_install_v1.2.0.5.exe"},
      {L"a_install.exe", L"", L"a_install.exe"},
      {L"a_install.exe", L"2.0", L"a_install_v2.0.exe"},
      {L"setup.exe.exe", L"", L"setup_install.exe"},  // every occurrence of the extension goes
      {L"setup.EXE", L"", L"setup_install.exe"},
      {L"setup", L"1", L"setup_install_v1.exe"},  // no extension: nothing removed
      {L"", L"1.0", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PackageNameFromInstallerName(c.own, c.version), c.package);
}

// Every name the address query settles on passes the package name rule, whatever the offered
// name and the gateway's version code hold.
TEST(QueriedPackageFileName, OfferedThenOwnNameWithVersionThenDefault) {
  // The offered name is kept only if it passes the package rule; config.ini, x.msi and ..\x.exe do
  // not. Otherwise the name is built from the own name and the version. If that name also fails
  // the rule, or the own name is empty, the fixed default is used. A version with a trailing space
  // still passes because the space is not at the end of the final name.
  struct Case {
    const wchar_t* offered;
    const wchar_t* own;
    const wchar_t* version;
    const wchar_t* name;
  } cases[] = {
      {L"x.exe", L"Tavrin_setup.exe", L"1.2.0.5", L"x.exe"},
      {L"", L"Tavrin_setup.exe", L"1.2.0.5", L"Tavrin_setup_install_v1.2.0.5.exe"},
      {L"config.ini", L"Tavrin_setup.exe", L"", L"Tavrin_setup_install.exe"},
      {L"CONFIG.INI", L"Tavrin_setup.exe", L"", L"Tavrin_setup_install.exe"},
      {L"x.msi", L"Tavrin_setup.exe", L"", L"Tavrin_setup_install.exe"},
      {L"..\\x.exe", L"Tavrin_setup.exe", L"", L"Tavrin_setup_install.exe"},
      // A version code with path pieces never walks out of the package folder.
      {L"", L"Tavrin_setup.exe", L"1\\..\\..\\..\\Windows\\x", L"OstrelPkg.exe"},
      {L"", L"Tavrin_setup.exe", L"1/../../x", L"OstrelPkg.exe"},
      {L"", L"Tavrin_setup.exe", L"C:x", L"OstrelPkg.exe"},
      {L"", L"Tavrin_setup.exe", L"1\r\n2", L"OstrelPkg.exe"},
      {L"", L"Tavrin_setup.exe", L"1.0 ", L"Tavrin_setup_install_v1.0 .exe"},
      {L"", L"", L"1.2.0.5", L"OstrelPkg.exe"},
      {L"", L"", L"", L"OstrelPkg.exe"},
  };
  for (const Case& c : cases) {
    const std::wstring name = QueriedPackageFileName(c.offered, c.own, c.version);
    EXPECT_EQ(name, c.name) << std::string(c.version, c.version + wcslen(c.version));
    // This is the invariant the query must keep, whatever the inputs.
    EXPECT_TRUE(IsPackageFileName(name));
  }
}

// The buffer must hold at least kDosHeaderSize bytes and start with MZ; otherwise the result is
// -1. That covers a login page served in place of the package and a null buffer.
TEST(WindowsProgramHeaderOffset, MzHeaderPointsAtThePeSignature) {
  std::vector<uint8_t> head(kDosHeaderSize, 0);
  head[0] = 'M';
  head[1] = 'Z';
  // The pointer at offset 60 is read little-endian: 0x80 + 0x01 * 256 = 0x180.
  head[60] = 0x80;
  head[61] = 0x01;
  EXPECT_EQ(WindowsProgramHeaderOffset(head.data(), head.size()), 0x180);
  EXPECT_EQ(WindowsProgramHeaderOffset(head.data(), head.size() - 1), -1);  // too short
  head[0] = 'Z';
  EXPECT_EQ(WindowsProgramHeaderOffset(head.data(), head.size()), -1);
  const std::string page = "<html><head><title>Log in</title></head>" + std::string(64, ' ');
  EXPECT_EQ(WindowsProgramHeaderOffset(reinterpret_cast<const uint8_t*>(page.data()), page.size()),
            -1);
  EXPECT_EQ(WindowsProgramHeaderOffset(nullptr, 0), -1);

  const uint8_t pe[] = {'P', 'E', 0, 0};
  const uint8_t ne[] = {'N', 'E', 0, 0};
  const uint8_t pe_x[] = {'P', 'E', 0, 1};
  // The signature must be exactly P, E, 0, 0 within at least four bytes.
  EXPECT_TRUE(IsPeSignature(pe, 4));
  EXPECT_FALSE(IsPeSignature(pe, 3));
  EXPECT_FALSE(IsPeSignature(ne, 4));
  EXPECT_FALSE(IsPeSignature(pe_x, 4));
}

// The version is split on dots with empty parts dropped, and exactly four parts must remain. A
// purely numeric second part from 96 to 99 selects one of four fixed names. Any other count,
// number or non-digit gives an empty name.
TEST(ChannelPackageName, SecondPartOfAFourPartVersion) {
  struct Case {
    const wchar_t* version;
    const wchar_t* name;
  } cases[] = {
      {L"1.96.0.3", L"install_tengxun0.exe"}, {L"1.97.0.3", L"install_qihu3600.exe"},
      {L"1.98.0.3", L"install_jinshan0.exe"}, {L"1.99.0.3", L"install_huawei00.exe"},
      {L"1..97.0.3", L"install_qihu3600.exe"},  // empty parts dropped
      {L"1.97.0", L""},                         // three parts
      {L"1.97.0.3.1", L""},
      {L"1.95.0.3", L""},
      {L"1.100.0.3", L""},
      {L"1.0.0.3", L""},
      {L"1.97x.0.3", L""},
      {L"", L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChannelPackageName(c.version), c.name);
}

TEST(VersionAtLeast, PartByPartWithEqualCounts) {
  struct Case {
    const wchar_t* file;
    const wchar_t* wanted;
    bool applies;
  } cases[] = {
      {L"1.2.10.0", L"1.2.9.0", true}, {L"1.2.0.5", L"1.2.0.5", true},
      {L"2.0.0", L"1.9.9.9", false},   {L"1.3.0.0", L"1.2.9.9", false},
      {L"1.2.0.4", L"1.2.0.5", false}, {L"1..2", L"1.2", true},
      {L"", L"", false},               {L"1.2", L"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VersionAtLeast(c.file, c.wanted), c.applies);
}

// Each segment gets size / count bytes and the last also takes the remainder. For 1001 bytes in 2
// segments the quotient is 500, so the segments are 0-499 and 500-1000.
TEST(SplitSegments, QuotientAndRemainderToTheLastSegment) {
  const std::vector<SegmentRange> odd = SplitSegments(1001, 2);
  ASSERT_EQ(odd.size(), 2u);
  EXPECT_EQ(odd[0].first, 0);
  EXPECT_EQ(odd[0].last, 499);
  EXPECT_EQ(odd[1].first, 500);
  EXPECT_EQ(odd[1].last, 1000);

  // The sizes exceed 32 bits, so the split must use 64-bit arithmetic to give 2500000000 per half.
  const std::vector<SegmentRange> big = SplitSegments(5000000001LL, 2);  // beyond 32 bits
  ASSERT_EQ(big.size(), 2u);
  EXPECT_EQ(big[0].last, 2500000000LL - 1);
  EXPECT_EQ(big[1].first, 2500000000LL);
  EXPECT_EQ(big[1].last, 5000000000LL);

  const std::vector<SegmentRange> one = SplitSegments(1, 2);
  ASSERT_EQ(one.size(), 2u);
  // With a quotient of 0 the first segment becomes 0 to -1, and last below first marks it as
  // already complete.
  EXPECT_LT(one[0].last, one[0].first);  // empty: complete from the start
  EXPECT_EQ(one[1].first, 0);
  EXPECT_EQ(one[1].last, 0);

  // A zero size or zero segment count yields no segments at all.
  EXPECT_TRUE(SplitSegments(0, 2).empty());
  EXPECT_TRUE(SplitSegments(10, 0).empty());
}

// The request must match byte for byte: fixed header order, no space after the colons, an
// inclusive range, and offsets printed in full even above 32 bits.
TEST(BuildRangeRequest, ByteExact) {
  EXPECT_EQ(BuildRangeRequest("127.20.0.3", "/pkg/a.exe", 500, 999),
            "GET /pkg/a.exe HTTP/1.1\r\n"
            "Host:127.20.0.3\r\n"
            "Accept:*/*\r\n"
            "Range:bytes=500-999\r\n"
            "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
            "Connection:close\r\n"
            "\r\n");
  EXPECT_NE(BuildRangeRequest("h", "/p", 7, 7).find("Range:bytes=7-7\r\n"), std::string::npos);
  EXPECT_NE(BuildRangeRequest("h", "/p", 3000000000LL, 4000000000LL)
                .find("Range:bytes=3000000000-4000000000\r\n"),
            std::string::npos);
}

// A transfer that continues an earlier run's names the validator right after the range.
TEST(BuildRangeRequest, IfRangeFollowsTheRangeWhenGiven) {
  // If-Range goes between Range and User-Agent. An empty validator gives the same text as leaving
  // the argument out.
  EXPECT_EQ(BuildRangeRequest("127.20.0.3", "/pkg/a.exe", 500, 999, "\"v1\""),
            "GET /pkg/a.exe HTTP/1.1\r\n"
            "Host:127.20.0.3\r\n"
            "Accept:*/*\r\n"
            "Range:bytes=500-999\r\n"
            "If-Range:\"v1\"\r\n"
            "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
            "Connection:close\r\n"
            "\r\n");
  EXPECT_EQ(BuildRangeRequest("h", "/p", 1, 2, ""), BuildRangeRequest("h", "/p", 1, 2));
}

// The name before the colon must match whole, in any case, so X-ETag and ETagged do not count. The
// first matching line wins and its value is trimmed; an empty value gives "".
TEST(HeaderValue, FirstLineOfTheNameAnyCaseTrimmed) {
  const std::vector<std::string> lines = {
      "HTTP/1.1 200 OK", "etag:  \"abc\"  ", "ETag: \"second\"", "Last-Modified: Sat, 12 Dec 2026",
      "X-ETag: no", "ETagged: no"};
  EXPECT_EQ(HeaderValue(lines, "ETag"), "\"abc\"");
  EXPECT_EQ(HeaderValue(lines, "Last-Modified"), "Sat, 12 Dec 2026");
  EXPECT_EQ(HeaderValue(lines, "Content-Length"), "");
  EXPECT_EQ(HeaderValue({"HTTP/1.1 200 OK", "ETag:"}, "ETag"), "");
}

ReplyHead Scan(const std::string& bytes, int64_t position) {
  return ScanReplyHead(bytes.data(), bytes.size(), position);
}

// body_offset counts from the start of the buffer, including leading line ends; the third case is
// 3 + 17 + 6 + 2 = 28. A 206 reply must start at the asked position, whichever case its
// Content-Range key uses, or it is kNotData. A 200 reply is kData with skip equal to the position,
// so the bytes before the range are dropped.
TEST(ScanReplyHead, KindsOfHeads) {
  struct Case {
    std::string bytes;
    int64_t position;
    ReplyHeadKind kind;
    int status;
    size_t body_offset;
    int64_t skip;
  } cases[] = {
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 500-999/1000\r\n\r\nBODY", 500,
       ReplyHeadKind::kData, 206, 67, 0},
      {"HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\n\r\n", 500, ReplyHeadKind::kData,
       206, 51, 0},
      {"\r\n\nHTTP/1.1 206 OK\r\nA: b\r\n\r\nxy", 0, ReplyHeadKind::kData, 206, 28, 0},
      {"HTTP/1.1 206 Partial Content\r\ncontent-range: bytes 0-499/1000\r\n\r\n", 500,
       ReplyHeadKind::kNotData, 206, 65, 0},  // not the range asked for
      {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 500, ReplyHeadKind::kData, 200, 41,
       500},  // the whole file: skip to the range
      {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n", 0,
       ReplyHeadKind::kNotData, 416, 57, 0},
      {"HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\n", 0, ReplyHeadKind::kNotData, 404, 37, 0},
      {"HTTP/1.1 206 Partial Content\r\n\r\n", 0, ReplyHeadKind::kData, 206, 32, 0},
      {"HTTP/1.1 206 Partial Con", 0, ReplyHeadKind::kIncomplete, -1, 0, 0},
      {"HTTP/1.1 206 OK\r\nA: b\r\n\r", 0, ReplyHeadKind::kIncomplete, -1, 0, 0},
      {"HTTP\r\nA: b\r\n\r\n", 0, ReplyHeadKind::kBadStatusLine, -1, 0, 0},
      {"X\r\n\r\n", 0, ReplyHeadKind::kData, -1, 5, 0},  // one short line: no status
  };
  for (const Case& c : cases) {
    const ReplyHead head = Scan(c.bytes, c.position);
    EXPECT_EQ(head.kind, c.kind) << c.bytes;
    if (c.kind == ReplyHeadKind::kIncomplete || c.kind == ReplyHeadKind::kBadStatusLine)
      continue;
    EXPECT_EQ(head.status, c.status) << c.bytes;
    EXPECT_EQ(head.body_offset, c.body_offset) << c.bytes;
    EXPECT_EQ(head.skip, c.skip) << c.bytes;
  }
}

// Here the last Location line wins and its value is trimmed, unlike RedirectTarget, which takes
// the first. A 3xx head whose only location key is lowercase is still kRedirect, but with an empty
// location.
TEST(ScanReplyHead, RedirectTakesTheLastLocationOfACompleteHead) {
  const ReplyHead head = Scan(
      "HTTP/1.1 302 Found\r\nLocation: http://a/1\r\nLocation:   http://127.20.0.30:8080/p.exe"
      "\r\n\r\n",
      0);
  EXPECT_EQ(head.kind, ReplyHeadKind::kRedirect);
  EXPECT_EQ(head.location, "http://127.20.0.30:8080/p.exe");
  // Cut inside the Location line: not judged before the head is complete.
  EXPECT_EQ(Scan("HTTP/1.1 302 Found\r\nLocation: http://127.20.0.30:80", 0).kind,
            ReplyHeadKind::kIncomplete);
  const ReplyHead without = Scan("HTTP/1.1 301 Moved\r\nlocation: http://a/1\r\n\r\n", 0);
  EXPECT_EQ(without.kind, ReplyHeadKind::kRedirect);
  EXPECT_EQ(without.location, "");  // case-sensitive key
}

// A head without an end is kTooLong once it passes kTransferHeadLimit. Exactly kTransferHeadLimit
// bytes without an end is still kIncomplete.
TEST(ScanReplyHead, AHeadWithoutEndIsCutAtTheLimit) {
  std::string head = "HTTP/1.1 206 OK\r\nX: ";
  head += std::string(kTransferHeadLimit, 'a');
  EXPECT_EQ(Scan(head, 0).kind, ReplyHeadKind::kTooLong);
  EXPECT_EQ(Scan(head.substr(0, kTransferHeadLimit), 0).kind, ReplyHeadKind::kIncomplete);
}

// The verdict on a long head is the same whether its end came in the same receive call as the
// limit or in a later one: it depends on the head's length only.
TEST(ScanReplyHead, TheLimitIsOnTheHeadWhateverArrivedWithIt) {
  const std::string status = "HTTP/1.1 206 OK\r\nX: ";
  const std::string ending = "\r\n\r\n";
  // The filler makes status + filler + ending exactly kTransferHeadLimit bytes, so one more byte
  // crosses the limit. Leading line ends are not counted, and body bytes after the head do not
  // change the verdict.
  const size_t fill_to_limit = kTransferHeadLimit - status.size() - ending.size();
  struct Case {
    const char* what;
    size_t filler;
    const char* leading;
    ReplyHeadKind kind;
  } cases[] = {
      {"exactly at the limit", fill_to_limit, "", ReplyHeadKind::kData},
      {"one byte over", fill_to_limit + 1, "", ReplyHeadKind::kTooLong},
      {"far over, end present", fill_to_limit + 50000, "", ReplyHeadKind::kTooLong},
      {"leading line ends do not count", fill_to_limit, "\r\n\r\n", ReplyHeadKind::kData},
  };
  for (const Case& c : cases) {
    const std::string head = c.leading + status + std::string(c.filler, 'a') + ending;
    // With and without body bytes behind the head.
    EXPECT_EQ(Scan(head, 0).kind, c.kind) << c.what;
    EXPECT_EQ(Scan(head + std::string(70000, 'b'), 0).kind, c.kind) << c.what << " + body";
  }
}

TEST(RedirectTarget, AbsoluteRelativeAndMissing) {
  std::string address;
  ASSERT_TRUE(RedirectTarget({"HTTP/1.1 302 Found", "Location: /files/pkg.exe"}, "dl", 80,
                             &address));
  EXPECT_EQ(address, "http://dl:80/files/pkg.exe");
  ASSERT_TRUE(RedirectTarget({"HTTP/1.1 302 Found", "Location:https://m:81/p", "Location: /x"},
                             "dl", 80, &address));
  EXPECT_EQ(address, "https://m:81/p");  // the first line counts
  ASSERT_TRUE(RedirectTarget({"HTTP/1.1 302 Found", "Location: pkg.exe"}, "dl", 80, &address));
  EXPECT_EQ(address, "pkg.exe");  // taken as it stands; splitting it fails later
  EXPECT_FALSE(RedirectTarget({"HTTP/1.1 302 Found", "location: /x"}, "dl", 80, &address));
}

// Only leading digits are read, so 30x gives 30. A string with no leading digit gives -1.
TEST(StatusNumber, LeadingDigitsOnly) {
  EXPECT_EQ(StatusNumber("200"), 200);
  EXPECT_EQ(StatusNumber("30x"), 30);
  EXPECT_EQ(StatusNumber(""), -1);
  EXPECT_EQ(StatusNumber("abc"), -1);
}

}  // namespace
}  // namespace tavrin
