/*
 * Implements the platform-free download rules: package naming, the version comparison used for
 * reuse, the Windows program header check, splitting a package into byte ranges, building the
 * ranged GET and judging a transfer reply's head. No function here keeps state between calls.
 * ScanReplyHead is called again with all bytes received so far until it returns something other
 * than kIncomplete; its body_offset and skip then tell the caller where the asked range begins.
 * The case-insensitive helpers fold only ASCII A to Z.
 */
#include "net/download_rules.h"

#include <cstring>

#include "core/support/text_util.h"
#include "net/http_request.h"

namespace tavrin {
namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  // compare limits itself to the text's length, so a text shorter than the prefix simply compares
  // unequal.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool StartsWithIgnoreCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n)
    return false;
  for (size_t i = 0; i < n; ++i) {
    // Only ASCII capitals are folded; every other byte must match exactly.
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z')
      a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z')
      b = static_cast<char>(b - 'A' + 'a');
    if (a != b)
      return false;
  }
  return true;
}

// Leading decimal digits of `text` (at most `limit` characters); -1 without any.
int LeadingNumber(const std::string& text, size_t limit) {
  int value = -1;
  for (size_t i = 0; i < text.size() && i < limit; ++i) {
    if (text[i] < '0' || text[i] > '9')
      break;
    // The first digit turns -1 into 0. With limit 3, "206 Partial" gives 206, "2000" gives 200 and
    // "x" stays -1.
    value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
  }
  return value;
}

// The first byte offset of a "Content-Range: bytes X-Y/Z" line; -1 when there is none or it
// cannot be read.
int64_t ContentRangeStart(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!StartsWithIgnoreCase(line, "Content-Range:"))
      continue;
    // 14 is the length of "Content-Range:".
    const std::string value = TrimLeading(line.substr(14), " \t");
    // Only the first Content-Range line is examined. Any unit other than bytes gives -1, which
    // ScanReplyHead treats as no range to check.
    if (!StartsWithIgnoreCase(value, "bytes"))
      return -1;
    // Blanks and "=" are both skipped, so "bytes=500-999/2000" and "bytes 500-999/2000" both hand
    // ParseInt64 a text starting at the first digit.
    const std::string range = TrimLeading(value.substr(5), " \t=");
    if (range.empty() || range[0] < '0' || range[0] > '9')
      return -1;
    return ParseInt64(range);
  }
  return -1;
}

}  // namespace

std::string DispositionFileName(const std::vector<std::string>& header_lines) {
  static const char kKey[] = "filename=";
  for (const std::string& line : header_lines) {
    const size_t at = line.find(kKey);
    if (at == std::string::npos)
      continue;
    // sizeof(kKey) - 1 is 9, the key without its terminating zero. Both filename="a.exe" and
    // filename=a.exe give a.exe.
    const std::vector<std::string> pieces = SplitAny(line.substr(at + sizeof(kKey) - 1), "\"");
    return pieces.empty() ? std::string() : pieces.front();
  }
  return std::string();
}

std::wstring PackageNameFromInstallerName(const std::wstring& own_file_name,
                                          const std::wstring& version) {
  if (own_file_name.empty())
    return std::wstring();
  std::wstring name = own_file_name;
  const std::wstring extension = FileExtension(own_file_name);
  if (!extension.empty()) {
    // The search resumes at the erase point, so every occurrence of the extension is removed,
    // adjacent ones included.
    for (size_t at = name.find(extension); at != std::wstring::npos; at = name.find(extension, at))
      name.erase(at, extension.size());
  }
  // The check runs after the extensions are gone and is case-sensitive, matching anywhere in the
  // name.
  if (name.find(L"_install") == std::wstring::npos)
    name += L"_install";
  if (!version.empty())
    name += L"_v" + version;
  return name + L".exe";
}

std::wstring QueriedPackageFileName(const std::wstring& offered, const std::wstring& own_file_name,
                                    const std::wstring& version) {
  if (IsPackageFileName(offered))
    return offered;
  return PackageFileNameOrDefault(PackageNameFromInstallerName(own_file_name, version));
}

std::wstring ChannelPackageName(const std::wstring& own_product_version) {
  const std::vector<std::wstring> parts = SplitAny(own_product_version, L".");
  if (parts.size() != 4)
    return std::wstring();
  const std::wstring& second = parts[1];
  if (second.empty() || second.size() > 3)
    return std::wstring();
  for (const wchar_t c : second) {
    if (c < L'0' || c > L'9')
      return std::wstring();
  }
  switch (ParseInt64(second)) {
    case 96:
      return L"install_tengxun0.exe";
    case 97:
      return L"install_qihu3600.exe";
    case 98:
      return L"install_jinshan0.exe";
    case 99:
      return L"install_huawei00.exe";
    default:
      return std::wstring();
  }
}

std::wstring LastPathComponent(const std::wstring& path) {
  const size_t at = path.rfind(L'\\');
  return at == std::wstring::npos ? path : path.substr(at + 1);
}

bool VersionAtLeast(const std::wstring& file_version, const std::wstring& wanted) {
  const std::vector<std::wstring> have = SplitAny(file_version, L".");
  const std::vector<std::wstring> want = SplitAny(wanted, L".");
  if (have.empty() || have.size() != want.size())
    return false;
  for (size_t i = 0; i < have.size(); ++i) {
    // The loop returns on the first smaller part but never returns early on a larger one, so a
    // higher earlier part cannot outweigh a lower later one.
    if (ParseInt64(have[i]) < ParseInt64(want[i]))
      return false;
  }
  return true;
}

int64_t WindowsProgramHeaderOffset(const uint8_t* head, size_t size) {
  constexpr size_t kHeaderOffsetField = 60;  // e_lfanew of the DOS header
  // Requiring 64 bytes first keeps the reads at offsets 60 to 63 inside the head.
  if (!head || size < kDosHeaderSize || head[0] != 'M' || head[1] != 'Z')
    return -1;
  const uint8_t* field = head + kHeaderOffsetField;
  // The value is assembled byte by byte, so it reads as little-endian on any host and at any
  // alignment. Values above 2^31 stay positive in int64_t.
  return static_cast<int64_t>(static_cast<uint32_t>(field[0]) |
                              (static_cast<uint32_t>(field[1]) << 8) |
                              (static_cast<uint32_t>(field[2]) << 16) |
                              (static_cast<uint32_t>(field[3]) << 24));
}

bool IsPeSignature(const uint8_t* bytes, size_t size) {
  return bytes && size >= 4 && bytes[0] == 'P' && bytes[1] == 'E' && bytes[2] == 0 &&
         bytes[3] == 0;
}

// With total 3 and count 5, q is 0 and r is 3: four segments of 0..-1, then 0..2.
std::vector<SegmentRange> SplitSegments(int64_t total, int32_t count) {
  std::vector<SegmentRange> segments;
  if (total <= 0 || count <= 0)
    return segments;
  const int64_t q = total / count;
  const int64_t r = total % count;
  for (int32_t i = 0; i < count; ++i) {
    SegmentRange range;
    // q is int64_t, so i is widened before the multiplication and large totals do not overflow
    // int32.
    range.first = i * q;
    // The remainder goes only to the last segment: 10 bytes in 3 segments give 0-2, 3-5 and 6-9.
    range.last = i * q + q - 1 + (i == count - 1 ? r : 0);
    segments.push_back(range);
  }
  return segments;
}

std::string BuildRangeRequest(const std::string& host, const std::string& path, int64_t first,
                              int64_t last, const std::string& if_range) {
  std::string request;
  request += "GET " + path + " HTTP/1.1\r\n";
  request += "Host:" + host + "\r\n";
  request += "Accept:*/*\r\n";
  request += "Range:bytes=" + FormatInt64(first) + "-" + FormatInt64(last) + "\r\n";
  if (!if_range.empty())
    request += "If-Range:" + if_range + "\r\n";
  request += kUserAgentLine;
  // Connection:close asks the server to close after the body, so the end of the stream also ends
  // the reply.
  request += "Connection:close\r\n";
  request += "\r\n";
  return request;
}

ReplyHead ScanReplyHead(const char* received, size_t size, int64_t position) {
  ReplyHead head;
  size_t start = 0;
  // Skipped line ends count toward body_offset through start, but not toward the head limit.
  while (start < size && (received[start] == '\r' || received[start] == '\n'))
    ++start;
  const std::string text(received + start, size - start);
  const size_t end = text.find("\r\n\r\n");
  // The limit is on the head itself, so the verdict does not depend on how the bytes were cut
  // into receive calls (a long head that ends in a later, larger piece is still too long).
  if (end == std::string::npos || end + 4 > kTransferHeadLimit) {
    // An end found past the limit is always too long. Without an end, only text longer than the
    // limit is: 70000 bytes without an empty line give kTooLong, 1000 give kIncomplete.
    head.kind = end != std::string::npos || text.size() > kTransferHeadLimit
                    ? ReplyHeadKind::kTooLong
                    : ReplyHeadKind::kIncomplete;
    return head;
  }
  const std::vector<std::string> lines = SplitAny(text.substr(0, end), "\r\n");
  // The short-line check needs at least two lines. A single line longer than 9 characters still
  // has its status read below.
  if (lines.size() >= 2 && lines.front().size() < 9) {
    head.kind = ReplyHeadKind::kBadStatusLine;
    return head;
  }
  if (!lines.empty() && lines.front().size() > 9)
    head.status = LeadingNumber(lines.front().substr(9), 3);
  // Includes the skipped leading line ends, so this is an offset into `received`, not into `text`.
  head.body_offset = start + end + 4;

  if (head.status >= 300 && head.status <= 399) {
    head.kind = ReplyHeadKind::kRedirect;
    // Each matching line overwrites the previous one, so the last Location wins. The match is
    // case-sensitive here, unlike the Content-Range match.
    for (const std::string& line : lines) {
      if (StartsWith(line, "Location:"))
        head.location = TrimLeading(line.substr(9), " ");
    }
    return head;
  }
  if (head.status == -1) {
    head.kind = ReplyHeadKind::kData;  // nothing tells otherwise: take it as the range
  } else if (head.status == 206) {
    const int64_t range_start = ContentRangeStart(lines);
    // -1, meaning no readable Content-Range, is accepted. A range starting at 0 when 500 was asked
    // for is kNotData.
    head.kind = (range_start == -1 || range_start == position) ? ReplyHeadKind::kData
                                                                : ReplyHeadKind::kNotData;
  } else if (head.status == 200) {
    head.kind = ReplyHeadKind::kData;
    // For a position of 500, the first 500 body bytes are dropped before writing.
    head.skip = position;  // the whole file: the asked range starts `position` bytes in
  } else {
    head.kind = ReplyHeadKind::kNotData;
  }
  return head;
}

bool RedirectTarget(const std::vector<std::string>& header_lines, const std::string& host,
                    uint16_t port, std::string* address) {
  for (const std::string& line : header_lines) {
    if (!StartsWith(line, "Location:"))
      continue;
    const std::string value = TrimLeading(line.substr(9), " ");
    if (StartsWith(value, "/"))
      *address = "http://" + host + ":" + FormatInt64(port) + value;
    else
      *address = value;
    return true;
  }
  return false;
}

std::string HeaderValue(const std::vector<std::string>& header_lines, const char* name) {
  const std::string prefix = std::string(name) + ":";
  for (const std::string& line : header_lines) {
    if (!StartsWithIgnoreCase(line, prefix.c_str()))
      continue;
    std::string value = TrimLeading(line.substr(prefix.size()), " \t");
    // TrimLeading only trims the front, so trailing blanks are removed by hand.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
      value.pop_back();
    return value;
  }
  return std::string();
}

int StatusNumber(const std::string& status_text) {
  // Uses the same rule as the reply head's status: at most three leading digits.
  return LeadingNumber(status_text, 3);
}

}  // namespace tavrin
