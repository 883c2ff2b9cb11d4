// Shared helpers of the Windows tests: a temporary folder per test and assertions that print the
// Win32 error.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/support/file_system.h"
#include "core/support/text_convert.h"
#include "core/support/text_util.h"

namespace tavrin::testing {

// A fresh folder under C:\tavrin-tests, deleted with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    // A name no earlier run left behind: Wine gives a new server's processes the same ids again,
    // and a folder that held a loaded library outlives its test.
    static int counter = 0;
    do {
      path_ = L"C:\\tavrin-tests\\t" + FormatInt64W(::GetCurrentProcessId()) + L"_" +
              FormatInt64W(++counter);
    } while (::GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES);
    MakeDirectories(path_);
  }
  ~TempFolder() { DeleteTree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // No trailing separator.
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

inline std::string LastErrorText() {
  return "Win32 error " + FormatInt64(static_cast<int64_t>(::GetLastError()));
}

inline std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

// Writes `bytes` into a new file; false on failure.
inline bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  return ok && written == bytes.size();
}

// The whole content of a file; empty if it cannot be read.
inline std::string ReadFileBytes(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::string();
  std::string out;
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
    out.append(buffer, read);
  ::CloseHandle(file);
  return out;
}

}  // namespace tavrin::testing

#define EXPECT_WIN32(call) EXPECT_TRUE(call) << #call << ": " << ::tavrin::testing::LastErrorText()
#define ASSERT_WIN32(call) ASSERT_TRUE(call) << #call << ": " << ::tavrin::testing::LastErrorText()
