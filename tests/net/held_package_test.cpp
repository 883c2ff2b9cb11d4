// The package file held from its check until its installer has started: nobody can write,
// delete, rename or replace it meanwhile, the checks read it through the held handle, and a
// program held so can still be started.
#include "net/held_package.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telemetry/md5.h"
#include "tests/net/download_fakes.h"

namespace tavrin {
namespace {

// Creates or truncates the file with no sharing and closes it, so no handle stays open when the
// test goes on; ASSERT_NE here returns from this helper only, not from the calling test.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

// A program from the system directory serves as a real Windows program to copy and to hold.
std::wstring SystemProgram(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  ::GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder) + L"\\" + name;
}

// The smallest thing that passes for a Windows program: "MZ", a header offset, "PE\0\0" there.
std::string PeShaped(size_t pe_offset, size_t size) {
  // Every byte starts as the same filler; then the "MZ" mark, the header offset and the "PE"
  // signature are put in place.
  std::string bytes(size, '\x5a');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // The offset goes little-endian into bytes 60 and 61, with the upper two zeroed; for example
  // 0x80 gives 0x80, 0x00, 0x00, 0x00.
  bytes[60] = static_cast<char>(pe_offset & 0xff);
  bytes[61] = static_cast<char>((pe_offset >> 8) & 0xff);
  bytes[62] = bytes[63] = 0;
  // The signature is written only if it fits, so PeShaped(0x80, 0x80) has an offset but no
  // signature.
  if (pe_offset + 4 <= size)
    bytes.replace(pe_offset, 4, std::string("PE\0\0", 4));
  return bytes;
}

TEST(HeldPackageFile, NobodyCanWriteDeleteOrRenameItWhileHeld) {
  const std::wstring folder = testing::FreshTestFolder(L"held_package_lock");
  const std::wstring path = folder + L"pkg.exe";
  WriteBytes(path, "package bytes");
  {
    std::unique_ptr<HeldPackageFile> held = HeldPackageFile::Open(path);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->path(), path);
    // All sharing is offered, so only the held handle's own share mode can make this open fail.
    HANDLE writer = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "opened for writing while held";
    if (writer != INVALID_HANDLE_VALUE)
      ::CloseHandle(writer);
    EXPECT_FALSE(::DeleteFileW(path.c_str())) << "deleted while held";
    EXPECT_FALSE(::MoveFileExW(path.c_str(), (folder + L"moved.exe").c_str(), 0))
        << "renamed while held";
    // Replacing is tried by moving another file over the held path with MOVEFILE_REPLACE_EXISTING.
    WriteBytes(folder + L"other.exe", "another program");
    EXPECT_FALSE(
        ::MoveFileExW((folder + L"other.exe").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        << "replaced while held";
    // Readers are welcome (the download time, the installer's own start).
    HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    ::CloseHandle(reader);
    // The digest is taken through the held handle and must match the digest of the bytes written.
    EXPECT_EQ(held->Md5Hex(), Md5Hex(std::string("package bytes")));
  }
  // Let go: the file is an ordinary file again.
  EXPECT_TRUE(::DeleteFileW(path.c_str()));
}

TEST(HeldPackageFile, AFileOthersHoldForWritingOrNoFileCannotBeHeld) {
  const std::wstring folder = testing::FreshTestFolder(L"held_package_busy");
  const std::wstring path = folder + L"pkg.exe";
  WriteBytes(path, "bytes");
  // This writer shares reading and writing, so Open is refused because of its write access, not
  // because of a sharing conflict on read.
  HANDLE writer = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(HeldPackageFile::Open(path), nullptr) << "a writer could still change it";
  ::CloseHandle(writer);
  // Once the writer is closed the same path can be held; a missing file, a folder and an empty
  // path all give null.
  EXPECT_NE(HeldPackageFile::Open(path), nullptr);
  EXPECT_EQ(HeldPackageFile::Open(folder + L"missing.exe"), nullptr);
  EXPECT_EQ(HeldPackageFile::Open(folder), nullptr);  // a folder
  EXPECT_EQ(HeldPackageFile::Open(L""), nullptr);
}

TEST(HeldPackageFile, AHeldProgramCanBeStarted) {
  const std::wstring folder = testing::FreshTestFolder(L"held_package_start");
  // The name has a space in it, so the command line quotes the path.
  const std::wstring path = folder + L"package setup.exe";
  ASSERT_TRUE(::CopyFileW(SystemProgram(L"cmd.exe").c_str(), path.c_str(), FALSE));
  std::unique_ptr<HeldPackageFile> held = HeldPackageFile::Open(path);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->IsWindowsProgram());
  // "/c exit 7" makes the copied cmd.exe exit with code 7, which shows the held copy really ran.
  std::wstring command = L"\"" + held->path() + L"\" /c exit 7";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &process))
      << ::GetLastError();
  // The hold is dropped after the process has started and before waiting on it.
  held.reset();  // as the progress tick does once the installer has started
  ASSERT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 7u);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

// Without a gateway MD5 only a Windows program passes; with one, only the exact digest. Either
// way the content read is the held file's.
TEST(CheckHeldPackage, DigestWhenTheGatewayGivesOneElseAWindowsProgram) {
  const std::wstring folder = testing::FreshTestFolder(L"held_package_check");
  const std::string page =
      "HTTP/1.1 200 OK\r\n\r\n<html><body>Please log in to use this network</body></html>";
  const std::string pe = PeShaped(0x80, 0x400);
  // An uppercase copy of the correct digest; its case shows that digests are compared with case
  // counted.
  std::string capitals = Md5Hex(pe);
  for (char& c : capitals)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // md5_checked is expected true only when the digest matched; a wrong digest fails even for PE
  // content, with no fallback to the program check.
  struct Case {
    const char* what;
    std::string content;
    std::string gateway_md5;
    bool passed;
    bool md5_checked;
  } cases[] = {
      {"the gateway's package", pe, Md5Hex(pe), true, true},
      {"another file", page, Md5Hex(pe), false, false},
      {"the digest in capitals", pe, capitals, false, false},
      {"a captive portal's page, no MD5", page, "", false, false},
      {"a Windows program, no MD5", pe, "", true, false},
      {"MZ without a PE header", PeShaped(0x80, 0x80), "", false, false},
      {"MZ pointing past the end", PeShaped(0x10000, 0x400), "", false, false},
      {"MZ pointing at the start", PeShaped(0, 0x400), "", false, false},
      {"shorter than a DOS header", "MZ", "", false, false},
      {"empty, no MD5", "", "", false, false},
      {"empty, with an MD5", "", Md5Hex(pe), false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case writes its own file, pkg0.exe, pkg1.exe and so on, so no case reads an earlier
    // one's content.
    const std::wstring path = folder + L"pkg" + std::to_wstring(n++) + L".exe";
    WriteBytes(path, c.content);
    std::unique_ptr<HeldPackageFile> held = HeldPackageFile::Open(path);
    ASSERT_NE(held, nullptr);
    const PackageCheck check = CheckHeldPackage(*held, c.gateway_md5);
    EXPECT_EQ(check.passed, c.passed);
    EXPECT_EQ(check.md5_checked, c.md5_checked);
  }
  // A real system program must also pass the shape check when no digest is given.
  std::unique_ptr<HeldPackageFile> real = HeldPackageFile::Open(SystemProgram(L"cmd.exe"));
  ASSERT_NE(real, nullptr);
  EXPECT_TRUE(CheckHeldPackage(*real, "").passed);
}

}  // namespace
}  // namespace tavrin
