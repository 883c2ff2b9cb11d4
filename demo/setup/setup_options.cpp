/*
 * Turns the installer's argument list into SetupOptions. Each argument is lowered and compared
 * with a fixed set of switches. A "/dir=" value is taken from the argument in its original case,
 * with surrounding quotes and trailing separators removed. Anything else goes to `unknown`, which
 * the installer treats as bad arguments.
 */
#include "demo/setup/setup_options.h"

#include <cwctype>

namespace tavrin::demo {
namespace {

std::wstring Lower(const std::wstring& text) {
  std::wstring out = text;
  for (auto& c : out)
    c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

}  // namespace

SetupOptions ParseSetupOptions(const std::vector<std::wstring>& args) {
  SetupOptions options;
  for (const auto& arg : args) {
    const std::wstring lower = Lower(arg);
    if (lower == L"/silent") {
      options.silent = true;
    } else if (lower == L"/verysilent") {
      options.very_silent = true;
    } else if (lower == L"/sp-") {
      options.no_startup_prompt = true;
    } else if (lower == L"/noicons") {
      options.no_icons = true;
    } else if (lower == L"-noexperience") {
      options.no_experience = true;
    } else if (lower == L"-nowelcome") {
      options.no_welcome = true;
    } else if (lower.compare(0, 5, L"/dir=") == 0) {
      // The value comes from `arg`, not `lower`, so the path keeps its case.
      std::wstring dir = arg.substr(5);
      if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
        dir = dir.substr(1, dir.size() - 2);
      // Stops at three characters so a drive root survives: "C:\dir\\" becomes "C:\dir", while
      // "C:\" stays "C:\".
      while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/'))
        dir.pop_back();
      options.directory = dir;
    } else {
      options.unknown.push_back(arg);
    }
  }
  return options;
}

}  // namespace tavrin::demo
