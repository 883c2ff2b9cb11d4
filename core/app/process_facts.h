// The facts start-up establishes once for the whole run (see startup.cpp), read by the
// controller. Written on the UI thread during start-up; read on the UI thread afterwards.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tavrin {

struct ProcessFacts {
  HINSTANCE instance = nullptr;   // the module instance the entry point received
  bool first_install = true;      // false when the product's uninstall key exists
  bool reinstall = false;         // set by the main window when the installed product is as new
  std::string package_base_name;  // own file name without ".exe" (UTF-8)
  std::wstring parent_app_path;   // image path of the process that started the installer
  std::string parent_app_name;    // its file name (UTF-8)
  int32_t download_time = 0;      // seconds from the own file's creation to its last write
};

// The process-wide facts. UI thread only.
ProcessFacts& Facts();

}  // namespace tavrin
