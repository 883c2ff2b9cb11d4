// TavrinOrvikSetup.exe: the entry only hands over to the start-up of core/app.
#include <windows.h>

#include "core/support/folders.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE, PWSTR, int) {
  // Until the start-up lands the program only makes sure that its work folder exists.
  return tavrin::GetWorkFolder().empty() ? 0 : 0;
}
