// TavrinOrvikSetup.exe: the entry only hands over to the start-up.
#include <windows.h>

#include "core/app/startup.h"
#include "core/support/library_search.h"

extern "C" int WinMainCRTStartup();

// The program's entry point (linked with -e): the library search is restricted before the C
// runtime starts and before any static constructor (the work folder's) runs.
extern "C" int TavrinEntry() {
  tavrin::RestrictLibrarySearch();
  return WinMainCRTStartup();
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return tavrin::RunInstaller(instance);
}
