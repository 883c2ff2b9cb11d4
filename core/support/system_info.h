// System queries: OS class, bitness, process image paths, registry texts.
#pragma once

#include <windows.h>

#include <string>

#include "core/support/os_version.h"

namespace tavrin {

// Computed once and cached (see os_version.h for the codes).
int OsVersionClass();
// The facts the class is computed from (read again on each call), for diagnostics and tests.
OsVersionFacts ReadOsVersionFacts();

// True on 64-bit Windows (native x64 or Itanium; or, without GetNativeSystemInfo, a process
// running under 32-bit emulation).
bool IsWindows64();

// The image path of a process (at most 260 characters). False when the process cannot be opened
// or the query fails; true with an empty path when no query function exists.
bool GetProcessImagePath(DWORD process_id, std::wstring* path);

// A text value (at most 260 characters) of a key opened with full access, in the 64-bit view
// when `view64` is set; empty if the key or value cannot be read.
std::wstring ReadRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& value,
                                bool view64);

// The install folder of an uninstall entry: "InstallLocation" (current user, then machine), else
// the folder of "DisplayIcon" (current user, then machine); the 64-bit view on 64-bit Windows.
bool FindAppInstallLocation(const std::wstring& entry_name, std::wstring* location);

}  // namespace tavrin
