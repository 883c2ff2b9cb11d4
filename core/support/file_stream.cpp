/*
 * Wraps one platform file handle as an IOstrelStream. The constructor opens or creates the file
 * from a packed mode, and every later call works on that handle through SetFilePointerEx, ReadFile
 * or WriteFile. A separate end-of-file flag is set only by Read and cleared by Write, Seek and
 * SetLength. File times go through one shared conversion to Unix seconds.
 */
#include "core/support/file_stream.h"

#include "core/support/failure.h"

namespace tavrin {
namespace {

constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;
constexpr int64_t kFileTimeStepsPerSecond = 10000000LL;

// Every positioning call comes through here with a signed 64-bit offset; *result is written only
// on success, which is why callers preset it to -1.
bool MoveFilePointer(HANDLE file, int64_t offset, DWORD method, int64_t* result) {
  LARGE_INTEGER distance, moved;
  distance.QuadPart = offset;
  if (!::SetFilePointerEx(file, distance, &moved, method))
    return false;
  *result = moved.QuadPart;
  return true;
}

}  // namespace

int64_t FileTimeToUnixSeconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  // Subtracts the 1970 start in 100 ns steps and divides by ten million; integer division
  // truncates toward zero, so a time 5,000,000 steps before 1970 gives 0, not -1.
  return (static_cast<int64_t>(value.QuadPart) - kUnixEpochInFileTime) / kFileTimeStepsPerSecond;
}

CFileStream::CFileStream(const std::wstring& path, uint16_t mode) {
  if (mode == kStreamCreate) {
    if (path.empty())
      throw Failure("filename can't be empty");
    file_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE)
      throw Failure("OstrelFileCreate failed");
    return;
  }
  DWORD access = 0;
  switch (mode & 0x3) {
    case 0: access = GENERIC_READ; break;
    case 1: access = GENERIC_WRITE; break;
    case 2: access = GENERIC_READ | GENERIC_WRITE; break;
    default: return;  // outside the table: no file, nothing raised
  }
  DWORD share = 0;
  // For kStreamReadShared (0x40), the access bits are 0, so read only, and (0x40 >> 4) & 0xF is 4,
  // so others may both read and write meanwhile.
  switch ((mode >> 4) & 0xF) {
    case 0:
    case 1: share = 0; break;
    case 2: share = FILE_SHARE_READ; break;
    case 3: share = FILE_SHARE_WRITE; break;
    case 4: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: return;
  }
  file_ = ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  if (file_ == INVALID_HANDLE_VALUE)
    throw Failure("OstrelFileOpen failed");
}

CFileStream::~CFileStream() {
  if (file_ != INVALID_HANDLE_VALUE)
    ::CloseHandle(file_);
}

int64_t CFileStream::GetPosition() {
  int64_t position = -1;
  return MoveFilePointer(file_, 0, FILE_CURRENT, &position) ? position : -1;
}

int64_t CFileStream::SeekTo(int64_t position) {
  int64_t result = -1;
  return MoveFilePointer(file_, position, FILE_BEGIN, &result) ? result : -1;
}

int64_t CFileStream::GetLength() {
  int64_t saved = 0, end = 0, ignored = 0;
  if (!MoveFilePointer(file_, 0, FILE_CURRENT, &saved))
    return -1;
  if (!MoveFilePointer(file_, 0, FILE_END, &end))
    return -1;
  // The restoring seek's result is not checked, so the end position is returned even when the old
  // position could not be put back.
  MoveFilePointer(file_, saved, FILE_BEGIN, &ignored);
  return end;
}

bool CFileStream::SetLength(int64_t length) {
  int64_t ignored = 0;
  if (!MoveFilePointer(file_, length, FILE_BEGIN, &ignored))
    return false;
  const bool truncated = ::SetEndOfFile(file_) != FALSE;
  // After truncating, the pointer sits at `length`; it is moved to 0 so the next read starts at
  // the beginning.
  MoveFilePointer(file_, 0, FILE_BEGIN, &ignored);
  eof_ = false;
  return truncated;
}

int32_t CFileStream::Read(void* buffer, uint32_t count) {
  if (!buffer || count == 0)
    return 0;
  DWORD read = 0;
  // A successful read of zero bytes on this synchronous handle means end of file, and
  // ERROR_HANDLE_EOF is treated the same; any other error returns 0 and leaves the flag as it was.
  if (!::ReadFile(file_, buffer, count, &read, nullptr)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) {
      eof_ = true;
      return -1;
    }
    return 0;
  }
  if (read == 0) {
    eof_ = true;
    return -1;
  }
  return static_cast<int32_t>(read);
}

int32_t CFileStream::Write(const void* buffer, uint32_t count) {
  eof_ = false;
  if (!buffer || count == 0)
    return 0;
  DWORD written = 0;
  if (!::WriteFile(file_, buffer, count, &written, nullptr))
    return -1;
  return static_cast<int32_t>(written);
}

int64_t CFileStream::Seek(int64_t offset, int origin) {
  eof_ = false;
  DWORD method;
  switch (origin) {
    case 0: method = FILE_BEGIN; break;
    case 1: method = FILE_CURRENT; break;
    case 2: method = FILE_END; break;
    default: return -1;
  }
  int64_t result = -1;
  return MoveFilePointer(file_, offset, method, &result) ? result : -1;
}

bool CFileStream::GetTimes(int64_t* creation, int64_t* last_access, int64_t* last_write) {
  FILETIME c, a, w;
  if (!::GetFileTime(file_, &c, &a, &w))
    return false;
  if (creation)
    *creation = FileTimeToUnixSeconds(c);
  if (last_access)
    *last_access = FileTimeToUnixSeconds(a);
  if (last_write)
    *last_write = FileTimeToUnixSeconds(w);
  return true;
}

}  // namespace tavrin
