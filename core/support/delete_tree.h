// The rules of deleting a folder tree, apart from the platform calls (platform-free).
//
// The exit clean-up runs elevated over the work folder, and a folder tree may hold junctions or
// symbolic links put there by someone else. A link is deleted itself, never what it points to,
// and no entry name can lead out of the folder that was asked for.
#pragma once

#include <string>
#include <vector>

namespace tavrin {

enum class TreeNodeKind {
  kMissing,  // nothing there (or it cannot be examined)
  kFile,
  kFolder,
  kLink,  // a reparse point (junction, symbolic link), to a folder or a file
};

struct TreeEntry {
  std::wstring name;
  TreeNodeKind kind = TreeNodeKind::kFile;
};

// The platform operations that deleting a tree needs. Each works on a full path and never
// follows a link.
class ITreeOperations {
 public:
  virtual ~ITreeOperations() = default;
  // What the path itself is (a link is kLink, whatever it points to).
  virtual TreeNodeKind Examine(const std::wstring& path) = 0;
  // The entries of a folder without "." and ".."; empty when it cannot be listed.
  virtual std::vector<TreeEntry> List(const std::wstring& folder) = 0;
  virtual bool DeleteFileAt(const std::wstring& path) = 0;
  virtual bool RemoveEmptyFolder(const std::wstring& path) = 0;
  // Deletes the link itself (a folder link through the folder call, a file link as a file).
  virtual bool RemoveLink(const std::wstring& path) = 0;
};

// Deletes a folder with everything in it, or a file, or a link. False for an empty path;
// otherwise whether the folder (or link) could finally be removed; true for a file, or for a path
// that is not there. Links met inside are removed themselves; entry names that are empty, "." or
// "..", or that hold a separator, a drive colon or a wildcard are left alone (they could name
// something outside the folder).
bool DeleteTreeWith(const std::wstring& path, ITreeOperations& operations);

// True when `name` names one entry directly inside its folder.
bool IsPlainEntryName(const std::wstring& name);

}  // namespace tavrin
