// Which program opens the welcome page: platform-free rules over what the system tells about the
// starting process, the default browser, the installer's own folder and the running browsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// The launch kind reported as "launch_app_type".
enum LaunchKind : int32_t {
  kLaunchShell = 0,           // no browser chosen: the URL itself goes to the shell
  kLaunchStartingBrowser = 1, // the starting process, or the legacy Edge by "microsoft-edge:"
  kLaunchRunningBrowser = 2,  // a browser that ran before the installer file was created
  kLaunchDownloadFolder = 3,  // the browser whose download folder holds the installer
};

// The preference rank of a file name or path (lower is preferred): the first of the eleven
// known executables that it contains, case-sensitively; 99 for none.
int BrowserRank(const std::wstring& name);
inline constexpr int kNoBrowserRank = 99;
bool IsKnownBrowser(const std::wstring& name);

// The program of a shell "open" command: the first space-separated piece, or, when it begins
// with a double quote, the pieces up to the one that ends with a double quote, joined by single
// spaces, quotes stripped.
std::wstring ProgramOfCommand(const std::wstring& command);

// A browser download folder that the installer's own path may lie in.
struct DownloadFolderBrowser {
  const wchar_t* folder_marker;   // part of the installer's path
  const wchar_t* uninstall_entry; // uninstall entry of the browser
  const wchar_t* executable;      // program in the browser's install folder
};
// The browser whose download folder `own_path` lies in (table order), or null.
const DownloadFolderBrowser* DownloadFolderOf(const std::wstring& own_path);

struct RunningProcess {
  std::wstring file_name;   // executable file name
  std::wstring image_path;  // full image path (may be empty when unreadable)
  bool qualifies = false;   // found in the system information, not suspended, created before
                            // the installer file
};

struct BrowserChoiceInput {
  std::wstring starting_path;    // the process that started the installer
  std::wstring default_browser;  // its program path; empty when none is registered
  std::wstring own_path;         // the installer's own image path
  // The install folder of the browser of the download folder, when it lies in one and the
  // browser is installed.
  std::optional<std::wstring> download_browser_folder;
  std::vector<RunningProcess> running;  // known browsers, in process-id order
  std::wstring url;
};

struct BrowserChoice {
  std::wstring program;     // handed to the shell as the file
  std::wstring parameters;  // handed to the shell as the parameters
  int32_t kind = kLaunchShell;
  int32_t browser_count = 0;
  std::string browser_names;  // UTF-8, each name followed by one space
};

BrowserChoice ChooseBrowser(const BrowserChoiceInput& input);

// The parameters text for a URL: the URL itself, quoted when it holds a blank so that the
// browser receives it as one argument.
std::wstring UrlParameter(const std::wstring& url);

}  // namespace tavrin
