// Where the program and our components take their libraries from. The installer runs elevated
// and is usually started from the user's Downloads folder, where anything can lie beside it: a
// library is only ever taken from the system folder.
//
// Every import that is not a system-protected known library is linked as a delay load
// (cmake/DelayLoad.cmake); the delay-load hook defined with these functions loads it by full
// system path, so the loader never looks for it beside the program.
#pragma once

#include <windows.h>

#include <string>

namespace tavrin {

// Restricts the process's library search to the system folder: SetDefaultDllDirectories(
// LOAD_LIBRARY_SEARCH_SYSTEM32) where the system has it (looked up at run time), otherwise
// SetDllDirectoryW(L"") (takes the current folder out of the search). Called first thing by the
// program's entry. Returns true when the system-folder-only search is in force.
bool RestrictLibrarySearch();

// The system folder + "\" + `name`; empty when the system folder cannot be read or `name` is
// not a bare file name.
std::wstring SystemLibraryPath(const std::wstring& name);

// Loads a system library by its full path in the system folder (its own dependencies are
// resolved from there too). Null when it is not there or cannot be loaded: never falls back to a
// search by name.
HMODULE LoadSystemLibrary(const std::wstring& name);

// The delay-load hook's look-up of a function of a system library: by name, and for the few
// functions older systems export by ordinal only (SHCreateMemStream of XP's shlwapi.dll) by that
// ordinal. Null when neither finds it.
FARPROC SystemProcedure(HMODULE module, const char* library, const char* name);

}  // namespace tavrin
