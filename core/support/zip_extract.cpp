#include "core/support/zip_extract.h"

#include <windows.h>

#include <minizip/unzip.h>

#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "core/support/failure.h"
#include "core/support/file_stream.h"
#include "core/support/text_convert.h"
#include "core/support/text_util.h"

namespace tavrin {
namespace {

constexpr size_t kMaxEntryName = 260;  // bytes
constexpr unsigned kCopyBlock = 2048;  // bytes
constexpr unsigned long kUtf8NameFlag = 1u << 11;
constexpr int kCaseSensitive = 1;

struct ZipCloser {
  void operator()(void* zip) const { unzClose(zip); }
};

// The archive is read whole into memory when it is opened and served from there: the zip reader
// asks for its headers a byte or a few at a time, which would otherwise be one system call each.
// Opened with read sharing only, like the platform's own file functions, so an archive held shut
// against writers by its caller still opens.
constexpr uint64_t kMaxArchiveBytes = 64u << 20;  // far above any archive we carry

struct MemoryArchive {
  std::string bytes;
  uint64_t position = 0;
};

voidpf ZCALLBACK OpenArchive(voidpf, const void* path, int mode) {
  if (!path || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
    return nullptr;
  HANDLE file = ::CreateFileW(static_cast<const wchar_t*>(path), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return nullptr;
  auto archive = std::make_unique<MemoryArchive>();
  LARGE_INTEGER size = {};
  bool ok = ::GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
            static_cast<uint64_t>(size.QuadPart) <= kMaxArchiveBytes;
  if (ok) {
    archive->bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (ok && done < archive->bytes.size()) {
      DWORD read = 0;
      ok = ::ReadFile(file, &archive->bytes[done], static_cast<DWORD>(archive->bytes.size() - done),
                      &read, nullptr) &&
           read > 0;
      done += read;
    }
  }
  ::CloseHandle(file);
  return ok ? archive.release() : nullptr;
}

uLong ZCALLBACK ReadArchive(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* archive = static_cast<MemoryArchive*>(stream);
  const uint64_t left = archive->bytes.size() - archive->position;
  const uLong count = static_cast<uLong>(size < left ? size : left);
  if (count > 0)
    std::memcpy(buffer, archive->bytes.data() + archive->position, count);
  archive->position += count;
  return count;
}

uLong ZCALLBACK WriteArchive(voidpf, voidpf, const void*, uLong) {
  return 0;  // read only
}

ZPOS64_T ZCALLBACK TellArchive(voidpf, voidpf stream) {
  return static_cast<MemoryArchive*>(stream)->position;
}

long ZCALLBACK SeekArchive(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* archive = static_cast<MemoryArchive*>(stream);
  const uint64_t size = archive->bytes.size();
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = archive->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = size; break;
    default: return -1;
  }
  if (offset > size || base > size - offset)
    return -1;  // nothing of the archive lies there
  archive->position = base + offset;
  return 0;
}

int ZCALLBACK CloseArchive(voidpf, voidpf stream) {
  delete static_cast<MemoryArchive*>(stream);
  return 0;
}

int ZCALLBACK ArchiveError(voidpf, voidpf) {
  return 0;
}

zlib_filefunc64_def MemoryArchiveFunctions() {
  zlib_filefunc64_def io = {};
  io.zopen64_file = &OpenArchive;
  io.zread_file = &ReadArchive;
  io.zwrite_file = &WriteArchive;
  io.ztell64_file = &TellArchive;
  io.zseek64_file = &SeekArchive;
  io.zclose_file = &CloseArchive;
  io.zerror_file = &ArchiveError;
  return io;
}

struct Entry {
  std::string raw_name;  // as stored
  std::wstring name;
  unz64_file_pos position;  // where its header is, for locating it again without a search
};

// The entry names in archive order; false when the archive cannot be listed.
bool ListEntries(unzFile zip, std::vector<Entry>* entries) {
  int status = unzGoToFirstFile(zip);
  while (status == UNZ_OK) {
    unz_file_info64 info;
    char name[kMaxEntryName + 1] = {};
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
      return false;
    Entry entry;
    entry.raw_name = name;
    entry.name = (info.flag & kUtf8NameFlag) ? Utf8ToWide(name) : AnsiToWide(name);
    if (unzGetFilePos64(zip, &entry.position) != UNZ_OK)
      return false;
    entries->push_back(entry);
    status = unzGoToNextFile(zip);
  }
  return status == UNZ_END_OF_LIST_OF_FILE;
}

bool ExtractCurrent(unzFile zip, const std::wstring& target) {
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      info.uncompressed_size == 0) {
    return false;
  }
  if (unzOpenCurrentFile(zip) != UNZ_OK)
    return false;
  bool ok = true;
  try {
    CFileStream out(target, kStreamCreate);
    char block[kCopyBlock];
    uint64_t remaining = info.uncompressed_size;
    while (remaining > 0) {
      const int read = unzReadCurrentFile(zip, block, sizeof(block));
      if (read <= 0 || out.Write(block, static_cast<uint32_t>(read)) != read) {
        ok = false;
        break;
      }
      remaining -= static_cast<uint64_t>(read) < remaining ? static_cast<uint64_t>(read) : remaining;
    }
  } catch (const Failure&) {
    ok = false;
  }
  if (unzCloseCurrentFile(zip) != UNZ_OK)  // also checks the CRC of a completely read entry
    ok = false;
  return ok;
}

}  // namespace

bool ExtractZip(const std::wstring& archive_path, const std::wstring& target_folder) {
  zlib_filefunc64_def io = MemoryArchiveFunctions();
  std::unique_ptr<void, ZipCloser> zip(unzOpen2_64(archive_path.c_str(), &io));
  if (!zip)
    return false;
  std::vector<Entry> entries;
  if (!ListEntries(zip.get(), &entries))
    return false;
  const std::wstring folder = EnsureTrailingSeparator(target_folder);
  for (const auto& entry : entries) {
    // Names come from the archive: never let one write outside the folder.
    if (entry.name.empty() || !IsSafeRelativeName(entry.raw_name) ||
        !IsSafeRelativeName(WideToUtf8(entry.name))) {
      return false;
    }
    // Located by the position listed (a search by name from the first entry for each of them
    // would read the whole directory again every time).
    if (unzGoToFilePos64(zip.get(), &entry.position) != UNZ_OK)
      return false;
    if (!ExtractCurrent(zip.get(), folder + entry.name))
      return false;
  }
  return true;
}

}  // namespace tavrin

namespace tavrin {

bool ReadZipEntry(const std::wstring& archive_path, const std::string& entry_name,
                  std::string* bytes) {
  constexpr uint64_t kMaxEntryBytes = 64u << 20;  // far above any library we carry
  bytes->clear();
  zlib_filefunc64_def io = MemoryArchiveFunctions();
  std::unique_ptr<void, ZipCloser> zip(unzOpen2_64(archive_path.c_str(), &io));
  if (!zip || unzLocateFile(zip.get(), entry_name.c_str(), kCaseSensitive) != UNZ_OK)
    return false;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      info.uncompressed_size == 0 || info.uncompressed_size > kMaxEntryBytes ||
      unzOpenCurrentFile(zip.get()) != UNZ_OK) {
    return false;
  }
  bytes->resize(static_cast<size_t>(info.uncompressed_size));
  size_t done = 0;
  bool ok = true;
  while (done < bytes->size()) {
    const unsigned want = static_cast<unsigned>(
        bytes->size() - done < (1u << 20) ? bytes->size() - done : (1u << 20));
    const int read = unzReadCurrentFile(zip.get(), &(*bytes)[done], want);
    if (read <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(read);
  }
  // Closing checks the CRC of a completely read entry.
  if (unzCloseCurrentFile(zip.get()) != UNZ_OK)
    ok = false;
  if (!ok)
    bytes->clear();
  return ok;
}

}  // namespace tavrin
