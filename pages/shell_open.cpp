#include "pages/shell_open.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "core/support/text_convert.h"
#include "telemetry/logger_server.h"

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
  // The installer runs elevated: what it opens for the user (a web page, the package the user
  // may run again) goes through the run-as-user library and so runs with the user's token. The
  // plain open is only for when that library is missing (0).
  const std::string text = WideToUtf8(target);
  const int32_t as_user = text.empty() ? 0 : LoggerServer().RunAsUser("open", text, 0, 0, 0);
  if (as_user != 0)
    return as_user >= kShellExecuteFirstSuccess;
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result >= kShellExecuteFirstSuccess;
}

void SetShellOpenForTesting(std::function<bool(const std::wstring&)> fake) {
  FakeShell() = std::move(fake);
}

}  // namespace tavrin
