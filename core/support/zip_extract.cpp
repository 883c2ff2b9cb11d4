#include "core/support/zip_extract.h"

#include <windows.h>

#include <minizip/unzip.h>  // before iowin32.h, which needs its types
#include <minizip/iowin32.h>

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

struct Entry {
  std::string raw_name;  // as stored, for locating it again
  std::wstring name;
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
  zlib_filefunc64_def io;
  fill_win32_filefunc64W(&io);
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
    if (unzLocateFile(zip.get(), entry.raw_name.c_str(), kCaseSensitive) != UNZ_OK)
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
  zlib_filefunc64_def io;
  fill_win32_filefunc64W(&io);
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
