// The installer's two private folders.
#pragma once

#include <string>

namespace tavrin {

// The user's roaming application-data folder + "TavrinPkg\" (trailing backslash), created if
// missing and cached once known; empty (and asked again next time) when the platform has none.
std::wstring GetUserDataFolder();

// "TavrinPkg_" + the process start time in Unix seconds + "_" + the process id, with a trailing
// backslash, on the roomiest writable drive. Made during static initialisation (before the entry
// point) with a protected access list (CreatePrivateFolder) and deleted with everything in it
// during static teardown. Empty if it could not be made.
std::wstring GetWorkFolder();

// The access list of a folder only SYSTEM, the Administrators and the current user may use, as a
// security descriptor text (protected: nothing inherited from the parent). Empty when the user's
// identity cannot be read.
std::wstring PrivateFolderSecurity();
// Creates `path` (its parent must exist) with that access list. False when it cannot be made or
// was already there.
bool CreatePrivateFolder(const std::wstring& path);

// The mount path (drive root or folder, ending in "\") with the most free space on which a test
// folder can be created; ties keep the earlier path. Falls back to the user data folder, then to
// the root of the Windows folder's drive; empty if even that cannot be read.
std::wstring FindRoomiestRoot();

}  // namespace tavrin
