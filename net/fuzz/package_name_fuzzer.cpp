// Drives the package name rules with any input: the offered "filename=" header, the gateway's
// version code, the installer's own path and "ProductVersion", and a recorded path. Whatever
// they hold, the package file name settled on is a bare ".exe" name that passes the rule (or the
// default name), never a kept file's name, and a recorded path is reusable only when it names a
// file directly in the package folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/store/package_name_rules.h"
#include "core/support/text_util.h"
#include "net/download_rules.h"

namespace {

constexpr wchar_t kFolder[] = L"C:\\Users\\u\\AppData\\Roaming\\TavrinPkg\\tavrinorvik\\";

// Bytes as characters; a 0xFF byte takes the next two bytes as one UTF-16 unit, so that
// characters outside Latin-1 are reached too.
std::wstring Widen(const std::string& bytes) {
  std::wstring out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0xFF && i + 2 < bytes.size()) {
      out += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                  static_cast<unsigned char>(bytes[i + 2]));
      i += 2;
    } else {
      out += static_cast<wchar_t>(byte);
    }
  }
  return out;
}

bool EndsWithExe(const std::wstring& name) {
  if (name.size() < 4)
    return false;
  std::wstring tail = name.substr(name.size() - 4);
  for (wchar_t& c : tail) {
    if (c >= L'A' && c <= L'Z')
      c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return tail == L".exe";
}

void CheckPackageName(const std::wstring& name) {
  if (!tavrin::IsPackageFileName(name) || !EndsWithExe(name) || name.size() > 240 ||
      name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos || tavrin::IsKeptFileName(name) ||
      !tavrin::IsRecordedPackagePath(kFolder + name, kFolder)) {
    std::abort();
  }
  for (const wchar_t c : name) {
    if (c < 0x20 || c == 0x7f)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pieces separated by 0x00 bytes: header text, version code, own path, own version, recorded.
  std::vector<std::string> pieces(5);
  size_t piece = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && piece + 1 < pieces.size()) {
      ++piece;
      continue;
    }
    pieces[piece] += static_cast<char>(data[i]);
  }
  const std::vector<std::string> lines = tavrin::SplitAny(pieces[0], "\r\n");
  const std::wstring offered = Widen(tavrin::DispositionFileName(lines));
  const std::wstring own_name = tavrin::LastPathComponent(Widen(pieces[2]));

  const std::wstring queried =
      tavrin::QueriedPackageFileName(offered, own_name, Widen(pieces[1]));
  CheckPackageName(queried);
  const std::wstring channel = tavrin::ChannelPackageName(Widen(pieces[3]));
  CheckPackageName(tavrin::FinalPackageFileName(channel, queried, own_name));
  CheckPackageName(tavrin::FinalPackageFileName(channel, offered, own_name));
  CheckPackageName(tavrin::FinalPackageFileName(std::wstring(), std::wstring(), own_name));
  CheckPackageName(tavrin::PackageFileNameOrDefault(Widen(pieces[4])));

  // A recorded path is reusable only as the folder followed by a package name.
  const std::wstring recorded = Widen(pieces[4]);
  if (tavrin::IsRecordedPackagePath(recorded, kFolder)) {
    const std::wstring rest = recorded.substr(sizeof(kFolder) / sizeof(wchar_t) - 1);
    CheckPackageName(rest);
  }
  const std::wstring inside = kFolder + recorded;
  if (tavrin::IsRecordedPackagePath(inside, kFolder))
    CheckPackageName(recorded);
  return 0;
}
