// Opening a document or address with the shell's "open" verb in its default handler, shown
// normally: the start page's user agreement and the final install reminder's package. Tests
// replace the shell so that nothing is really started.
#pragma once

#include <functional>
#include <string>

namespace tavrin {

// Opens `target` as the logged-on user through the reporter's run-as-user operation; only
// without the run-as-user library, ShellExecuteW(owner none, "open", target, no parameters, no
// folder, SW_SHOWNORMAL). True when it was started. UI thread.
bool ShellOpen(const std::wstring& target);

// Tests: every ShellOpen goes to `fake` instead (an empty function restores the shell).
void SetShellOpenForTesting(std::function<bool(const std::wstring&)> fake);

}  // namespace tavrin
