/*
 * Provides the skin picture store. Construction starts GDI+, then tries three steps in turn: scan
 * the existing image folder, unzip an archive already on disk, or write the archive from the
 * module's resources and unzip it. The later steps end by rescanning. The scan leaves entries_
 * sorted by name, which GetImage's binary search relies on, and pictures are decoded lazily and
 * kept until the store is destroyed. If every step fails the constructor raises, and the factories
 * turn any exception into null.
 */
#include "ui/resource_manager.h"

#include <algorithm>

#include "core/support/failure.h"
#include "core/support/file_stream.h"
#include "core/support/file_system.h"
#include "core/support/folders.h"
#include "core/support/zip_extract.h"
#include "telemetry/logger_server.h"
#include "ui/skin_names.h"

namespace tavrin {
namespace {

constexpr int kSkinResourceId = 103;
constexpr wchar_t kSkinResourceType[] = L"BinarySystem";

// Event names, property keys and texts of the analytics catalogue.
constexpr char kEventStart[] = "vResourceMgrStart";
constexpr char kEventStatus[] = "vResourceStatus";
constexpr char kEventError[] = "vResourceError";
constexpr char kKeyStatus[] = "resource_status";
constexpr char kKeyError[] = "error_status";
constexpr char kStatusReady[] = "创建资源成功";
constexpr char kStatusFailed[] = "创建资源失败";
constexpr char kErrorMissing[] = "获取指定资源失败";
constexpr char kErrorUnpack[] = "资源解压失败";
constexpr char kErrorNoFolder[] = "创建缓存路径失败";

// Clears earlier properties first, so each event carries only this one key.
void Report(const char* event, const char* key, const char* text) {
  ILoggerServer& reporter = LoggerServer();
  reporter.ClearProperties();
  reporter.SetStringProperty(key, text);
  reporter.SendEvent(event);
}

// Asks for the needed size first, terminator included, then fills the buffer; on success the
// second call returns the length without the terminator. So needed 20 gives written 19, and the
// buffer is cut to 19. Any failure returns the path as given.
std::wstring AbsolutePath(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0)
    return path;
  std::wstring buffer(needed, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), needed, &buffer[0], nullptr);
  if (written == 0 || written >= needed)
    return path;
  buffer.resize(written);
  return buffer;
}

}  // namespace

CResourceManager::CResourceManager()
    : CResourceManager(GetWorkFolder(), ::GetModuleHandleW(nullptr)) {}

CResourceManager::CResourceManager(const std::wstring& work_folder, HMODULE module)
    : work_folder_(work_folder), module_(module) {
  Prepare();
}

CResourceManager::~CResourceManager() {
  // Pictures first, then the entries; GDI+ shuts down with gdiplus_ after them.
  entries_.clear();
}

void CResourceManager::Prepare() {
  ILoggerServer& reporter = LoggerServer();
  reporter.ClearProperties();
  reporter.SendEvent(kEventStart);
  gdiplus_.Start();
  // Short-circuits: the first step that yields at least one file ends the search.
  if (ScanImageFolder() || UnpackArchiveOnDisk() || WriteArchiveAndUnpack()) {
    Report(kEventStatus, kKeyStatus, kStatusReady);
    return;
  }
  Report(kEventStatus, kKeyStatus, kStatusFailed);
  // The factories catch this and return null.
  throw Failure("load resource error");
}

bool CResourceManager::ScanImageFolder() {
  // Without a work folder "images\" would be relative to whatever the current folder is: the
  // store never writes there (step C reports the missing folder).
  if (work_folder_.empty())
    return false;
  const std::wstring folder = ImageFolder();
  // A missing folder is created for the later steps to unzip into, and counts as having no
  // pictures yet.
  if (!DirectoryExists(folder)) {
    if (!MakeDirectories(folder))
      throw Failure("make dir failed");
    return false;
  }
  // Cleared so that a rescan after unzipping does not add the files twice.
  entries_.clear();
  for (const FolderEntry& found : ListFolder(folder)) {
    if (found.is_folder)
      continue;
    auto entry = std::make_unique<Entry>();
    entry->full_path = AbsolutePath(folder + found.name);
    entry->name = FileNamePart(entry->full_path);
    entries_.push_back(std::move(entry));
  }
  auto by_name = [](const std::unique_ptr<Entry>& a, const std::unique_ptr<Entry>& b) {
    return SkinNameLess(a->name, b->name);
  };
  // A count other than kSkinImageCount is only reported; any nonempty folder still counts as
  // success.
  if (entries_.size() != kSkinImageCount) {
    Report(kEventError, kKeyError, kErrorMissing);
    if (entries_.empty())
      Report(kEventError, kKeyError, kErrorMissing);
  }
  // Sorting must happen after filling and before any GetImage call, because FindSkinName assumes
  // this order.
  std::sort(entries_.begin(), entries_.end(), by_name);
  return !entries_.empty();
}

bool CResourceManager::UnpackArchiveOnDisk() {
  if (work_folder_.empty())
    return false;
  const std::wstring archive = ArchivePath();
  // A zero-byte archive is treated as absent.
  if (!FileExists(archive) || GetFileSize64(archive) == 0)
    return false;
  if (!ExtractZip(archive, ImageFolder())) {
    Report(kEventError, kKeyError, kErrorUnpack);
    return false;
  }
  // Succeeds only when the unzipped folder holds at least one file.
  return ScanImageFolder();
}

bool CResourceManager::WriteArchiveAndUnpack() {
  if (work_folder_.empty()) {
    // The archive would land in the current folder: refuse instead of writing outside the
    // installer's own folder.
    Report(kEventError, kKeyError, kErrorNoFolder);
    return false;
  }
  HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(kSkinResourceId), kSkinResourceType);
  const DWORD size = found ? ::SizeofResource(module_, found) : 0;
  HGLOBAL loaded = found ? ::LoadResource(module_, found) : nullptr;
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  // Any of the four lookups can fail, and any failure stops before writing.
  if (!found || size == 0 || !loaded || !bytes) {
    Report(kEventError, kKeyError, kErrorUnpack);
    return false;
  }
  bool written = false;
  try {
    CFileStream file(ArchivePath(), kStreamCreate);
    // A stream failure raised as Failure counts as not written.
    written = file.Write(bytes, size) > 0;
  } catch (const Failure&) {
    written = false;
  }
  if (!written)
    Report(kEventError, kKeyError, kErrorUnpack);  // carries on: an older archive may be there
  // Resources of a loaded module need no release.
  return UnpackArchiveOnDisk();
}

Gdiplus::Image* CResourceManager::GetImage(const wchar_t* name) {
  if (!name)
    return nullptr;
  const std::wstring key(name);
  // Binary search using the same ordering the scan sorted by, so names that differ only in letter
  // case do not match.
  const int64_t index = FindSkinName(
      entries_.size(), [this](size_t i) -> const std::wstring& { return entries_[i]->name; }, key);
  if (index < 0) {
    Report(kEventError, kKeyError, kErrorMissing);
    return nullptr;
  }
  Entry& entry = *entries_[static_cast<size_t>(index)];
  // Decoded on first request and cached in the entry, so later calls return the same pointer.
  if (!entry.image) {
    entry.image = MakeGdiplus<Gdiplus::Image>(entry.full_path.c_str());
    if (!entry.image) {
      Report(kEventError, kKeyError, kErrorMissing);
      return nullptr;
    }
  }
  return entry.image.get();
}

std::unique_ptr<IResourceMgr> CreateResourceManager() {
  return CreateResourceManager(GetWorkFolder(), ::GetModuleHandleW(nullptr));
}

std::unique_ptr<IResourceMgr> CreateResourceManager(const std::wstring& work_folder,
                                                    HMODULE module) {
  try {
    // Any exception from construction, Failure included, yields null.
    return std::make_unique<CResourceManager>(work_folder, module);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace tavrin
