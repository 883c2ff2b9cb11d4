#include "pages/shell_open.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace tavrin {
namespace {

// ShellExecuteW reports success with a value above 32.
constexpr INT_PTR kShellExecuteFirstSuccess = 33;

std::function<bool(const std::wstring&)>& FakeShell() {
  static std::function<bool(const std::wstring&)> fake;
  return fake;
}

}  // namespace

bool ShellOpen(const std::wstring& target) {
  if (FakeShell())
    return FakeShell()(target);
  if (target.empty())
    return false;
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result >= kShellExecuteFirstSuccess;
}

void SetShellOpenForTesting(std::function<bool(const std::wstring&)> fake) {
  FakeShell() = std::move(fake);
}

}  // namespace tavrin
