// TavrinOrvikSetup.exe: the entry only hands over to the start-up.
#include <windows.h>

#include "core/app/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return tavrin::RunInstaller(instance);
}
