// Our own libraries lie in a folder that every unelevated process of the user can write (the
// analytics cache folder). The elevated installer loads one only when its bytes are exactly the
// ones it expects, and keeps the file locked against writers from the check until it is mapped.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/support/scoped_handle.h"

namespace tavrin {

// Size and SHA-256 (64 lowercase hexadecimal digits) a file must have.
struct FileDigest {
  int64_t size = -1;
  std::string sha256;
};

// The digest of a byte buffer.
FileDigest DigestOf(const std::string& bytes);

// True when the file at `path` is an ordinary file (not a link) whose size and SHA-256 are
// `expected`.
bool FileMatches(const std::wstring& path, const FileDigest& expected);

// Makes `path` hold exactly `bytes`: a matching file stays, anything else there (another file, a
// link) is replaced by a new file, readable but not writable for the user where the platform
// has access lists and the process acts with the Administrators group. False when the right content cannot be put there.
bool PlaceExactFile(const std::wstring& path, const std::string& bytes);

// Opens the file at `path` without sharing write or delete access and returns the handle when
// the file matches `expected` (the file then stays as checked while the handle is open); an
// empty handle otherwise.
ScopedFileHandle LockFileIfMatches(const std::wstring& path, const FileDigest& expected);

// Loads the library at `path` when it matches `expected`; the file is opened without sharing
// write or delete access before it is checked and stays so until the library is mapped. Null
// when it does not match, is missing or does not load: it is never loaded then.
HMODULE LoadLibraryIfMatches(const std::wstring& path, const FileDigest& expected);

// PlaceExactFile, then LoadLibraryIfMatches with the digest of `bytes`.
HMODULE LoadExactLibrary(const std::wstring& path, const std::string& bytes);

// Gives a folder of ours in the user's profile an access list that lets SYSTEM and the
// Administrators change it and the current user only read it (protected: nothing inherited), and
// the Administrators as owner. Only a process acting with the Administrators group does this (one
// without would lock itself out); elsewhere, or where the platform does not allow it, the folder
// stays as it is and the check before loading is what guards. True when the list was applied.
bool ProtectFolderFromUser(const std::wstring& folder);

}  // namespace tavrin
