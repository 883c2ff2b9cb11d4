/*
 * Opens the finished package for reading only, sharing it only with other readers, and refuses
 * reparse points and directories. While the handle is open, no one else can open the file to write
 * or delete it. CheckHeldPackage checks the package in one of two ways. When the gateway gave a
 * digest, the MD5 of the whole held file must equal it; otherwise the file must only look like a
 * Windows program. Md5Hex and ReadAt share one file pointer, so calls on one object must not
 * overlap.
 */
#include "net/held_package.h"

#include <vector>

#include "net/download_rules.h"
#include "telemetry/md5.h"

namespace tavrin {
namespace {

constexpr uint32_t kReadBlock = 64 * 1024;  // bytes per read while hashing

}  // namespace

std::unique_ptr<HeldPackageFile> HeldPackageFile::Open(const std::wstring& path) {
  if (path.empty())
    return nullptr;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, so the attribute
  // check below sees it and refuses it.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return nullptr;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    ::CloseHandle(file);
    return nullptr;
  }
  return std::unique_ptr<HeldPackageFile>(new HeldPackageFile(file, path));
}

HeldPackageFile::~HeldPackageFile() {
  ::CloseHandle(file_);
}

int64_t HeldPackageFile::ReadAt(int64_t offset, void* buffer, uint32_t size) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  if (offset < 0 || !::SetFilePointerEx(file_, to, nullptr, FILE_BEGIN))
    return -1;
  DWORD read = 0;
  if (!::ReadFile(file_, buffer, size, &read, nullptr))
    return -1;
  return read;
}

std::string HeldPackageFile::Md5Hex() {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  // Hashing always starts at byte 0, wherever an earlier ReadAt left the pointer.
  if (!::SetFilePointerEx(file_, start, nullptr, FILE_BEGIN))
    return std::string();
  std::vector<uint8_t> block(kReadBlock);
  Md5 md5;
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file_, block.data(), kReadBlock, &read, nullptr))
      return std::string();
    if (read == 0)
      break;
    md5.Update(block.data(), read);
  }
  if (md5.length() == 0)
    return std::string();  // as Md5HexOfFile: an empty file has no digest
  uint8_t digest[16];
  md5.Final(digest);
  return DigestToHex(digest);
}

bool HeldPackageFile::IsWindowsProgram() {
  uint8_t head[kDosHeaderSize];
  // A file shorter than the DOS header fails here.
  if (ReadAt(0, head, sizeof(head)) != static_cast<int64_t>(sizeof(head)))
    return false;
  const int64_t offset = WindowsProgramHeaderOffset(head, sizeof(head));
  if (offset < 0)
    return false;
  uint8_t signature[4];
  return ReadAt(offset, signature, sizeof(signature)) == static_cast<int64_t>(sizeof(signature)) &&
         IsPeSignature(signature, sizeof(signature));
}

PackageCheck CheckHeldPackage(HeldPackageFile& package, const std::string& gateway_md5) {
  PackageCheck check;
  if (gateway_md5.empty()) {
    check.passed = package.IsWindowsProgram();
    return check;
  }
  // The comparison is exact, so case matters. An empty digest from a failed read never equals a
  // non-empty gateway MD5, so a mismatch leaves both flags false.
  check.passed = check.md5_checked = package.Md5Hex() == gateway_md5;
  return check;
}

}  // namespace tavrin
