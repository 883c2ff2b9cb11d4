// Path and folder operations on wide paths. None of them raises; failures are false, 0 or empty.
#pragma once

#include <windows.h>
// winbase.h still carries the 16-bit GetFreeSpace(w) macro; ours is the function below.
#undef GetFreeSpace

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// True if the path exists and is not a folder.
bool FileExists(const std::wstring& path);
// True if the path names an existing folder.
bool DirectoryExists(const std::wstring& path);
// Creates every prefix of the path from its second piece on (D:\a\b creates D:/a/ and D:/a/b/);
// stops at the first prefix that fails with path-not-found or invalid-name, passes over other
// failures (such as an existing folder). Returns DirectoryExists(path).
bool MakeDirectories(const std::wstring& path);

struct FolderEntry {
  std::wstring name;
  bool is_folder = false;
  bool is_link = false;  // a reparse point (junction, symbolic link): the entry is the link
};
// The entries of a folder without "." and "..". Empty when it cannot be listed.
std::vector<FolderEntry> ListFolder(const std::wstring& folder);
// Deletes a folder with everything in it, or a file. False for an empty path; otherwise whether
// the folder could finally be removed (true for a deleted file). A junction or symbolic link, at
// the top or anywhere inside, is removed itself: what it points to is never touched
// (core/support/delete_tree.h).
bool DeleteTree(const std::wstring& path);
// Size in bytes, 0 if the file cannot be examined.
int64_t GetFileSize64(const std::wstring& path);
// Bytes free to the calling user on the drive of `path` (its first piece + "\"), only for fixed
// and removable drives; 0 for any other drive, an empty path or a failed query.
int64_t GetFreeSpace(const std::wstring& path);
// The final component of the platform's full-path resolution of `path`.
std::wstring FileNamePart(const std::wstring& path);

}  // namespace tavrin
