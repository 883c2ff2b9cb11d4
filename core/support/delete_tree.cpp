#include "core/support/delete_tree.h"

namespace tavrin {

bool IsPlainEntryName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..")
    return false;
  return name.find_first_of(L"\\/:*?") == std::wstring::npos;
}

bool DeleteTreeWith(const std::wstring& path, ITreeOperations& operations) {
  if (path.empty())
    return false;
  switch (operations.Examine(path)) {
    case TreeNodeKind::kLink:
      return operations.RemoveLink(path);
    case TreeNodeKind::kFile:
      operations.DeleteFileAt(path);
      return true;
    case TreeNodeKind::kMissing:
      return true;
    case TreeNodeKind::kFolder:
      break;
  }
  const std::wstring base =
      (path.back() == L'\\' || path.back() == L'/') ? path : path + L"\\";
  for (const TreeEntry& entry : operations.List(path)) {
    if (!IsPlainEntryName(entry.name))
      continue;
    const std::wstring full = base + entry.name;
    switch (entry.kind) {
      case TreeNodeKind::kLink:
        operations.RemoveLink(full);
        break;
      case TreeNodeKind::kFolder:
        // Examined again there: a folder swapped for a link since the listing is only unlinked.
        DeleteTreeWith(full, operations);
        break;
      case TreeNodeKind::kFile:
        // A file swapped for a link since the listing is only unlinked too.
        if (operations.Examine(full) == TreeNodeKind::kLink)
          operations.RemoveLink(full);
        else
          operations.DeleteFileAt(full);
        break;
      case TreeNodeKind::kMissing:
        break;
    }
  }
  // A folder that is a link by now is unlinked, never emptied through.
  if (operations.Examine(path) == TreeNodeKind::kLink)
    return operations.RemoveLink(path);
  return operations.RemoveEmptyFolder(path);
}

}  // namespace tavrin
