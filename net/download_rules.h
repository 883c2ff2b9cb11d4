// The download side's rules that need no platform: package file names, the version comparison
// of package reuse, the segment split, the ranged GET request and the reading of a transfer
// reply's head. Platform-free (built natively too, with the sanitizers and a fuzzer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/store/package_name_rules.h"

namespace tavrin {

// ---- Package file names -------------------------------------------------------------------

// The narrow text after "filename=" in the first header line that contains it (case-sensitive,
// anywhere in the line), split at double quotes with empty pieces dropped, first piece; empty
// when no line has it or nothing follows. Only the first such line is examined. The text comes
// from the network: callers convert it and must pass it through IsPackageFileName.
std::string DispositionFileName(const std::vector<std::string>& header_lines);

// The package name made from the installer's own file name: every occurrence of its extension
// removed, "_install" appended unless the name already holds it, "_v" + version when the version
// is not empty, then ".exe". Tavrin_setup.exe with 1.2.0.5 gives Tavrin_setup_install_v1.2.0.5.exe;
// a_install.exe without a version gives a_install.exe. Empty when `own_file_name` is empty.
std::wstring PackageNameFromInstallerName(const std::wstring& own_file_name,
                                          const std::wstring& version);

// The file name the address query settles on: the offered name when it passes IsPackageFileName,
// otherwise the name made from the installer's own file name and the version code when that
// passes, otherwise the default package name. Whatever the inputs, the result passes
// IsPackageFileName: a version code with path pieces never reaches the package path.
std::wstring QueriedPackageFileName(const std::wstring& offered, const std::wstring& own_file_name,
                                    const std::wstring& version);

// The channel package name for the installer's own "ProductVersion": exactly four parts split
// at "." (empty parts dropped) whose second reads as a decimal number from 96 to 99 gives
// install_tengxun0.exe, install_qihu3600.exe, install_jinshan0.exe or install_huawei00.exe;
// anything else gives an empty text.
std::wstring ChannelPackageName(const std::wstring& own_product_version);

// The text after the last "\" (the whole text when there is none).
std::wstring LastPathComponent(const std::wstring& path);

// ---- Package reuse ------------------------------------------------------------------------

// Whether `file_version` is at least `wanted` part by part: both split at "." with empty parts
// dropped, the same number of parts (at least one), and every part of the file's version, read as
// a decimal number, not smaller than the same part of `wanted`. 1.2.10.0 >= 1.2.9.0 holds;
// 2.0.0 against 1.9.9.9 and 1.3.0.0 against 1.2.9.9 do not.
bool VersionAtLeast(const std::wstring& file_version, const std::wstring& wanted);

// ---- Windows program check ------------------------------------------------------------------

// Bytes of a file's start that WindowsProgramHeaderOffset reads.
constexpr size_t kDosHeaderSize = 64;

// Where a Windows program's "PE\0\0" signature must stand, as its DOS header says: the 32-bit
// little-endian value at offset 60 of a head that starts with "MZ" and holds at least
// kDosHeaderSize bytes. -1 for anything else.
int64_t WindowsProgramHeaderOffset(const uint8_t* head, size_t size);

// Whether the 4 bytes read at that offset are the PE signature "PE\0\0".
bool IsPeSignature(const uint8_t* bytes, size_t size);

// ---- Segments and the transfer request -----------------------------------------------------

struct SegmentRange {
  int64_t first = 0;  // offset of the first byte
  int64_t last = 0;   // offset of the last byte, inclusive
};

// q = total / count, r = total % count: segment i covers i*q .. i*q+q-1, the last one up to
// i*q+q+r-1. A package of 1001 bytes in two segments gives 0-499 and 500-1000. Empty when total
// or count is not above 0; a total smaller than the count gives empty leading segments
// (last < first), which count as complete.
std::vector<SegmentRange> SplitSegments(int64_t total, int32_t count);

// The ranged GET of one transfer attempt, byte-exact:
//   GET <path> HTTP/1.1 / Host:<host> / Accept:*/* / Range:bytes=<first>-<last> /
//   User-Agent:... / Connection:close / empty line.
// A transfer that continues a download of an earlier run adds "If-Range:<if_range>" after the
// Range line (the validator the download host gave), so that a changed package comes back whole
// instead of as a range of other bytes. An empty `if_range` adds nothing.
std::string BuildRangeRequest(const std::string& host, const std::string& path, int64_t first,
                              int64_t last, const std::string& if_range = std::string());

// The value of the first header line named `name` (ASCII case-insensitive, the colon right after
// the name), blanks around it trimmed; empty when there is none.
std::string HeaderValue(const std::vector<std::string>& header_lines, const char* name);

// ---- The reply head of a transfer attempt --------------------------------------------------

// The most bytes a transfer reply's head may have, its empty line included (leading line ends
// not counted); a longer head ends the attempt as if the connection had broken, whether its end
// arrived in the same receive call or not.
constexpr size_t kTransferHeadLimit = 64 * 1024;

enum class ReplyHeadKind {
  kIncomplete,     // no "\r\n\r\n" yet: keep receiving
  kTooLong,        // no end within kTransferHeadLimit bytes: end the attempt
  kBadStatusLine,  // two or more lines and a first line shorter than 9 characters: fail
  kRedirect,       // 3xx: `location` holds the last "Location:" value (empty when none)
  kNotData,        // a status that does not carry the asked range (4xx, 5xx, 416, a wrong
                   // Content-Range ...): end the attempt without writing anything
  kData,           // the body starts at `body_offset`; skip `skip` body bytes first
};

struct ReplyHead {
  ReplyHeadKind kind = ReplyHeadKind::kIncomplete;
  int status = -1;          // -1 when the head has fewer than two lines
  std::string location;     // kRedirect: the value of the last "Location:" line, blanks skipped
  size_t body_offset = 0;   // kData: bytes of `received` that belong to the head
  int64_t skip = 0;         // kData: body bytes before the asked range (a 200 reply)
};

// Reads the head of a reply to a request for the range starting at `position` from the bytes
// received so far in this attempt. Leading "\r" and "\n" are skipped; the head is judged only
// once its empty line has arrived, so a Location split across two receive calls is never read
// half. Status: the 3 characters at offset 9 of the first line, read as a decimal number, when
// the head has at least two lines. Data is a 206 whose Content-Range (if any) starts at
// `position`, a 200 (the whole file from byte 0: the first `position` body bytes are skipped),
// or a head without a status; 3xx redirects; every other status is not data.
ReplyHead ScanReplyHead(const char* received, size_t size, int64_t position);

// ---- Redirects of the address query ---------------------------------------------------------

// The address a 3xx reply to a HEAD request sends to: the first line starting with "Location:"
// (case-sensitive), leading blanks of its value skipped. A value starting with "http" is used as
// it stands; one starting with "/" becomes "http://" + host + ":" + port + value; anything else
// as it stands (it then fails to split). False when no line qualifies.
bool RedirectTarget(const std::vector<std::string>& header_lines, const std::string& host,
                    uint16_t port, std::string* address);

// The numeric status of a reply header's status text ("200" -> 200); -1 when the text is empty
// or does not start with a digit.
int StatusNumber(const std::string& status_text);

}  // namespace tavrin
