// The support log: a plain UTF-8 text file in the user's temporary folder that tells, one line
// per step, what the installer did (TavrinOrvikSetup.log; the previous one kept as
// TavrinOrvikSetup.1.log; each at most kSupportLogLimit bytes). Support staff ask users for it.
//
// Writing never blocks the caller for long and never changes what the installer does: a line
// is formatted on the caller's thread and queued; the log's own thread writes it. When the file
// cannot be opened or written, lines are dropped silently. Lines hold no keys and no identifiers
// beyond what analytics already sends.
#pragma once

#include <string>

namespace tavrin {

// Appends one line "<time> <thread> <part> <message>" (printf-style message, UTF-8). Callable
// from any thread at any time; lines before StartSupportLog wait in the queue (a bounded one:
// beyond it lines are counted and dropped). `part` names the part of the program ("start",
// "gateway", "download", "page" ...).
void SupportLog(const char* part, const char* format, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Opens the log in `folder` (trailing separator optional; empty: the user's temporary folder),
// keeping an earlier log as the ".1" file, and starts the writer thread. False when the log
// cannot be opened safely (the installer then runs without one). Called once at start-up on the
// window thread; a second call while running does nothing and returns true.
bool StartSupportLog(const std::wstring& folder = std::wstring());

// Writes every queued line, stops the writer thread and closes the file. Called at exit (and by
// tests); StartSupportLog may be called again afterwards.
void StopSupportLog();

// The full path of the log file in use; empty when none is open.
std::wstring SupportLogPath();

// `text` (a path or a command line) as UTF-8 for the log, with the user's profile folder written
// as "%USERPROFILE%": the account name in it is nothing the log needs.
std::string LogSafeText(const std::wstring& text);

}  // namespace tavrin
