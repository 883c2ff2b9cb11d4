// The package file between its check and the start of its installer. The package folder can be
// written by any process of the user, and the installer runs the package elevated: the file is
// opened once, held without write or delete sharing, checked through that very handle, and only
// let go once the package installer has started. Nobody can change, rename or replace it in
// between.
//
// The sequence, in this order and nowhere else:
//   1. HeldPackageFile::Open(path)        hold the file (no writers, no delete, no rename)
//   2. CheckHeldPackage(file, gateway_md5) every check of the content, on the held handle
//   3. start the package installer by file.path()
//   4. destroy the HeldPackageFile        let go of the file
// A further check of the package (a publisher's signature, say) belongs in step 2, beside the
// MD5 comparison.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tavrin {

class HeldPackageFile {
 public:
  // Opens `path` for reading and lets others only read it (no write, no delete, no rename) for as
  // long as the object lives; the package installer's own start only reads it. A reparse point
  // (a link that could be turned elsewhere after the check) is refused. Null when the file cannot
  // be opened so: it is missing, or someone holds it open for writing or deleting.
  static std::unique_ptr<HeldPackageFile> Open(const std::wstring& path);
  ~HeldPackageFile();
  HeldPackageFile(const HeldPackageFile&) = delete;
  HeldPackageFile& operator=(const HeldPackageFile&) = delete;

  // The path it was opened by; the package installer is started by this path.
  const std::wstring& path() const { return path_; }
  // The held handle (read access), for checks that read the file themselves.
  HANDLE handle() const { return file_; }

  // MD5 of the whole file read through the held handle, as 32 lower-case hexadecimal digits;
  // empty when a read fails (a digest of part of the file would pass for the whole).
  std::string Md5Hex();
  // Whether the file is a Windows program: it starts with "MZ" and the header offset of its DOS
  // header points at a "PE\0\0" signature inside the file.
  bool IsWindowsProgram();

 private:
  HeldPackageFile(HANDLE file, std::wstring path) : file_(file), path_(std::move(path)) {}
  // Reads up to `size` bytes at `offset`; the bytes read, -1 on failure.
  int64_t ReadAt(int64_t offset, void* buffer, uint32_t size);

  HANDLE file_;
  const std::wstring path_;
};

// The outcome of the package check.
struct PackageCheck {
  bool passed = false;
  // The content was compared with the gateway's MD5 (and matched). Only such a package may be
  // recorded in config.ini for later runs.
  bool md5_checked = false;
};

// Every check a package passes before its installer runs, made on the held file. With a gateway
// MD5 the file's digest must equal it exactly (lower case; a checksum in capitals never
// matches). Without one (the package information failed and the fallback address served the
// package) nothing vouches for the content: it passes only when it is a Windows program, so a
// captive portal's page is never taken for the package, and it is never recorded.
PackageCheck CheckHeldPackage(HeldPackageFile& package, const std::string& gateway_md5);

}  // namespace tavrin
