// Files the elevated installer writes in folders that an unelevated process can write too (the
// temporary folder, the user's application data). Someone else may have put a link there under
// the name we are about to use, hoping that we write through it into a file of their choice; so
// these helpers never follow a link, never write into a file that has another name elsewhere,
// and never truncate a file before they have checked it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/support/scoped_handle.h"

namespace tavrin {

// Opens `path` for reading and writing (others may read it, and rename or delete its name)
// without following a reparse point.
// With `create_only` the name must not exist yet; otherwise an existing file is opened as it is
// (nothing truncated) or a new one made. The handle is given only when what was opened is a
// plain file: no reparse point (symbolic link, junction, mount point), no folder, exactly one
// name (a hard link to some other file is refused). Otherwise no handle (the handle closed, the
// name left alone).
ScopedFileHandle OpenPlainFileForWriting(const std::wstring& path, bool create_only);

// Reads at most `limit` bytes of the plain file `path` (the same checks, read access only)
// into `bytes`. False when it is not a plain file, cannot be read, or is longer than `limit`.
bool ReadPlainFile(const std::wstring& path, size_t limit, std::string* bytes);

// The size of `path` when it is a plain file as above; -1 otherwise.
int64_t PlainFileSize(const std::wstring& path);

// Replaces the whole content of an open plain file with `bytes` and flushes it to the disk.
bool RewritePlainFile(HANDLE file, const std::string& bytes);

// Appends `bytes` at the end of an open file; false when not every byte was written.
bool AppendToFile(HANDLE file, const std::string& bytes);

}  // namespace tavrin
