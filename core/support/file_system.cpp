/*
 * Puts platform file calls behind plain path-based functions: existence checks, creating a folder
 * chain, listing, sizes, free space and the name part of a path. Deleting a tree pairs the
 * platform-free DeleteTreeWith with PlatformTreeOperations, whose attribute checks see a reparse
 * point as a link before any folder flag, so removal never passes through a junction or symbolic
 * link.
 */
#include "core/support/file_system.h"

#include <windows.h>

#include <vector>

#include "core/support/delete_tree.h"
#include "core/support/scoped_handle.h"
#include "core/support/text_util.h"

namespace tavrin {

bool FileExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // A missing path and a folder both give false; only an existing non-folder entry counts.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
  if (path.empty())
    return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirectories(const std::wstring& path) {
  // The root (drive, share, literal prefix) is never created; literal paths take "\" only.
  const PathRoot split = SplitPathRoot(path);
  if (split.root.empty())
    return false;
  const wchar_t* separator = split.literal ? L"\\" : L"/";
  std::wstring prefix = split.root;
  // Pieces are created one at a time from the root down, so for pieces a and b the calls create
  // root/a/ and then root/a/b/. An existing folder lets the loop continue; a missing parent or a
  // refused name stops it.
  for (const auto& piece : split.pieces) {
    prefix += separator + piece;
    if (!::CreateDirectoryW((prefix + separator).c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
        break;
    }
  }
  return DirectoryExists(path);
}

std::vector<FolderEntry> ListFolder(const std::wstring& folder) {
  std::vector<FolderEntry> entries;
  if (folder.empty())
    return entries;
  WIN32_FIND_DATAW data;
  ScopedFindHandle find(::FindFirstFileW((EnsureTrailingSeparator(folder) + L"*").c_str(), &data));
  if (!find)
    return entries;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..")
      continue;
    // The find data holds each entry's own attributes, so a junction is flagged here as both a
    // folder and a link.
    entries.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  } while (::FindNextFileW(find.get(), &data));
  return entries;
}

namespace {

TreeNodeKind KindOf(DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return TreeNodeKind::kMissing;
  // The reparse flag is tested before the folder flag because a folder link carries both; testing
  // the folder first would let DeleteTreeWith descend into the link's target.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return TreeNodeKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TreeNodeKind::kFolder : TreeNodeKind::kFile;
}

// The platform side of DeleteTreeWith. The attribute queries describe a link itself, never its
// target.
class PlatformTreeOperations : public ITreeOperations {
 public:
  TreeNodeKind Examine(const std::wstring& path) override {
    return KindOf(::GetFileAttributesW(path.c_str()));
  }
  std::vector<TreeEntry> List(const std::wstring& folder) override {
    std::vector<TreeEntry> entries;
    for (const auto& entry : ListFolder(folder)) {
      entries.push_back({entry.name, entry.is_link     ? TreeNodeKind::kLink
                                     : entry.is_folder ? TreeNodeKind::kFolder
                                                       : TreeNodeKind::kFile});
    }
    return entries;
  }
  bool DeleteFileAt(const std::wstring& path) override {
    // A read-only file would refuse; the attribute change applies to this file, not a link's
    // target (DeleteTreeWith unlinks links without coming here).
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ::DeleteFileW(path.c_str()) != FALSE;
  }
  bool RemoveEmptyFolder(const std::wstring& path) override {
    return ::RemoveDirectoryW(path.c_str()) != FALSE;
  }
  bool RemoveLink(const std::wstring& path) override {
    // Removing a folder link (junction, directory symbolic link) removes the link; deleting a
    // file link deletes the link. Neither touches the target.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // When the attributes cannot be read, the path is handled as a file link and DeleteFileW
    // decides.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return ::RemoveDirectoryW(path.c_str()) != FALSE;
    return ::DeleteFileW(path.c_str()) != FALSE;
  }
};

}  // namespace

bool DeleteTree(const std::wstring& path) {
  PlatformTreeOperations operations;
  return DeleteTreeWith(path, operations);
}

int64_t GetFileSize64(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Returns zero for an empty path or a failed query, the same value as for an empty file.
  if (path.empty() || !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return 0;
  ULARGE_INTEGER size;
  size.LowPart = data.nFileSizeLow;
  size.HighPart = data.nFileSizeHigh;
  return static_cast<int64_t>(size.QuadPart);
}

int64_t GetFreeSpace(const std::wstring& path) {
  const auto pieces = SplitAny(path, L"\\");
  if (pieces.empty())
    return 0;
  // The first piece plus a backslash is taken as the drive root, so C:\work\pkg gives C:\.
  // Network, optical and other drive types report 0.
  const std::wstring root = pieces[0] + L"\\";
  const UINT type = ::GetDriveTypeW(root.c_str());
  if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED)
    return 0;
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr))
    return 0;
  return static_cast<int64_t>(available.QuadPart);
}

std::wstring FileNamePart(const std::wstring& path) {
  if (path.empty())
    return std::wstring();
  wchar_t* file_part = nullptr;
  // With a zero-length buffer the call returns the size needed, including the terminator; the
  // second call fills the buffer and points file_part at the last component.
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0)
    return std::wstring();
  std::vector<wchar_t> buffer(needed + 1);
  if (::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), &file_part) == 0 ||
      !file_part) {
    return std::wstring();
  }
  return file_part;
}

}  // namespace tavrin
