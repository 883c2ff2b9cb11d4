// The switches the demo package installer understands (those of a typical silent setup).
#pragma once

#include <string>
#include <vector>

namespace tavrin::demo {

struct SetupOptions {
  bool silent = false;        // /SILENT
  bool very_silent = false;   // /VERYSILENT
  bool no_startup_prompt = false;  // /SP-
  bool no_icons = false;      // /noicons
  bool no_experience = false; // -noexperience
  bool no_welcome = false;    // -nowelcome
  std::wstring directory;     // /DIR="..." (quotes already removed by the argument split)
  std::vector<std::wstring> unknown;
};

// `args` are the arguments after the program name, as the platform's argument split gives them.
// Switch names are matched without regard to case.
SetupOptions ParseSetupOptions(const std::vector<std::wstring>& args);

}  // namespace tavrin::demo
