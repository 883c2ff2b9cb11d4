// A file opened through the platform, with 64-bit positions and file times in Unix seconds.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tavrin {

class IOstrelStream {
 public:
  virtual int64_t GetPosition() = 0;          // -1 on failure
  virtual int64_t SeekTo(int64_t position) = 0;  // from the start; the new position or -1
  // Remembers the position, seeks to the end, returns that position and seeks back; -1 if the
  // first seek fails.
  virtual int64_t GetLength() = 0;
  // Truncates or extends the file to `length`, then seeks back to 0 and clears end-of-file.
  virtual bool SetLength(int64_t length) = 0;
  // Bytes read; 0 for a null buffer or zero count, and on read errors; -1 with the end-of-file
  // flag set when nothing more can be read.
  virtual int32_t Read(void* buffer, uint32_t count) = 0;
  // Clears end-of-file. Bytes written; 0 for a null buffer or zero count; -1 on failure.
  virtual int32_t Write(const void* buffer, uint32_t count) = 0;
  // origin 0 = start, 1 = current, 2 = end. Clears end-of-file; the new position or -1.
  virtual int64_t Seek(int64_t offset, int origin) = 0;
  virtual bool IsEof() = 0;
  // Destroys and frees the object.
  virtual void Release() = 0;
  virtual ~IOstrelStream() = default;
  // Unix seconds (truncated); false when the platform cannot read the times.
  virtual bool GetTimes(int64_t* creation, int64_t* last_access, int64_t* last_write) = 0;
};

// Stream open modes: kCreate creates or truncates for reading and writing (shared for both).
// Otherwise bits 0-1 are the access (0 read, 1 write, 2 both) and bits 4-7 the sharing allowed
// to others (0/1 none, 2 read, 3 write, 4 both); the file must exist. 0x40 = read, shared for
// reading and writing.
constexpr uint16_t kStreamCreate = 0xFFFF;
constexpr uint16_t kStreamReadShared = 0x40;

class CFileStream : public IOstrelStream {
 public:
  // Raises Failure "filename can't be empty" (create with an empty path), "OstrelFileCreate
  // failed" or "OstrelFileOpen failed". A mode outside the table leaves the stream without a file
  // (every operation then fails) and raises nothing.
  CFileStream(const std::wstring& path, uint16_t mode);

  int64_t GetPosition() override;
  int64_t SeekTo(int64_t position) override;
  int64_t GetLength() override;
  bool SetLength(int64_t length) override;
  int32_t Read(void* buffer, uint32_t count) override;
  int32_t Write(const void* buffer, uint32_t count) override;
  int64_t Seek(int64_t offset, int origin) override;
  bool IsEof() override { return eof_; }
  void Release() override { delete this; }
  ~CFileStream() override;
  bool GetTimes(int64_t* creation, int64_t* last_access, int64_t* last_write) override;

  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  // Makes the platform write what was written so far to the disk; false on failure.
  bool Flush() { return IsOpen() && ::FlushFileBuffers(file_); }

 private:
  CFileStream(const CFileStream&) = delete;
  CFileStream& operator=(const CFileStream&) = delete;

  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool eof_ = false;
};

// Platform file time (100 ns steps since 1601) to Unix seconds, truncated.
int64_t FileTimeToUnixSeconds(const FILETIME& time);

}  // namespace tavrin
