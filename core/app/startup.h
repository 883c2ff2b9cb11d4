// The installer's entry: single instance, the start report, the gateway threads, the main
// window and its message loop, the quit report. Always returns 0.
#pragma once

#include <windows.h>

namespace tavrin {

int RunInstaller(HINSTANCE instance);

// The fixed names of this installer.
inline constexpr wchar_t kInstanceMutexName[] =
    L"OstrelPkg-Event-6E2B9F41-0C7D-4A85-9E13-B5D27A6C4F80";
inline constexpr wchar_t kMainWindowClassName[] =
    L"OstrelPkg-Window-6E2B9F41-0C7D-4A85-9E13-B5D27A6C4F80";

}  // namespace tavrin
