// Unpacks a zip archive (minizip over zlib) into a folder.
#pragma once

#include <string>

namespace tavrin {

// Unpacks every entry, in archive order, into `target_folder` + the entry's name (replacing a file
// of that name), copying 2048-byte blocks. Fails (returns false) at the first entry that is empty,
// cannot be located, opened or read, or whose name would leave the folder (a drive, a leading
// separator or a ".." piece); entries extracted before stay on disk.
bool ExtractZip(const std::wstring& archive_path, const std::wstring& target_folder);

// The whole uncompressed data of the entry named `entry_name` (as stored, case-sensitive), its CRC
// checked. False (and `bytes` empty) when the archive or the entry cannot be read or is empty.
bool ReadZipEntry(const std::wstring& archive_path, const std::string& entry_name,
                  std::string* bytes);

}  // namespace tavrin
