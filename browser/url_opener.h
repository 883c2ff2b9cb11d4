// Opening the welcome page in the browser the user was using when the installer arrived.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// The default browser's program path; empty when none is registered.
std::wstring GetDefaultBrowserPath();

// Chooses the browser (the starting browser, the browser of the download folder, a browser that
// ran before the installer file was created, else the shell's URL handler), reports "vOpenUrl",
// opens the URL and returns the launch kind; -1 when a failure stopped it before opening.
int32_t OpenUrlInBrowser(const std::wstring& starting_process_path, const std::wstring& url);

}  // namespace tavrin
