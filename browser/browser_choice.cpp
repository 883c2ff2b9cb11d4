/*
 * Decides which program opens a URL by trying rules in a fixed order: a known browser that started
 * the installer, a default handler naming browser_broker.exe (sent through the microsoft-edge:
 * scheme), the browser whose download folder holds the installer, a qualifying running browser
 * that the default path names, the lowest-ranked qualifying running browser, and finally the
 * shell. All name tests are case-sensitive substring searches over the fixed tables below.
 * ChooseBrowser also counts the distinct counted names among qualifying processes for reporting,
 * and it never touches the system.
 */
#include "browser/browser_choice.h"

#include <map>

#include "core/support/text_util.h"

namespace tavrin {
namespace {

// One row of the rank table; the executable is matched as a substring of a file name or path.
struct KnownBrowser {
  const wchar_t* executable;
  int rank;
};
// Tested in this order: "360chrome.exe" must be seen before "chrome.exe".
constexpr KnownBrowser kKnownBrowsers[] = {
    {L"360chrome.exe", 1},  {L"360se.exe", 2},     {L"SogouExplorer.exe", 8},
    {L"firefox.exe", 9},    {L"chrome.exe", 3},    {L"ChromeCore.exe", 4},
    {L"iexplore.exe", 6},   {L"liebao.exe", 10},   {L"QQBrowser.exe", 7},
    {L"UCBrowser.exe", 11}, {L"MicrosoftEdge.exe", 5},
};

// Counted for "browser_num" / "browser_name", in this order.
constexpr const char* kCountedNames[] = {
    "360chrome.exe", "360se.exe",    "chrome.exe",        "MicrosoftEdge.exe", "browser_broker.exe",
    "LaunchWinApp.exe", "QQBrowser.exe", "SogouExplorer.exe", "firefox.exe",    "liebao.exe",
    "iexplore.exe",  "ChromeCore.exe", "UCBrowser.exe",
};

// Rows are tried in table order by DownloadFolderOf; each marker is matched as a substring of the
// installer's own path.
constexpr DownloadFolderBrowser kDownloadFolders[] = {
    {L"360极速浏览器下载", L"360Chrome", L"360chrome.exe"},
    {L"360安全浏览器下载", L"360se6", L"360se.exe"},
    {L"搜狗高速下载", L"SogouExplorer", L"SogouExplorer.exe"},
};

// An empty part never matches, so a row or name with no text cannot select anything.
bool Contains(const std::wstring& text, const std::wstring& part) {
  return !part.empty() && text.find(part) != std::wstring::npos;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Copies each char into a wchar_t unchanged, which keeps ASCII table names intact for comparison
// with wide file names.
std::wstring Widen(const char* ascii) {
  return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

}  // namespace

// Returns the rank of the first table row contained in the name, so a path such as
// C:\x\360chrome.exe yields 1 and not the 3 of chrome.exe.
int BrowserRank(const std::wstring& name) {
  for (const auto& browser : kKnownBrowsers) {
    if (Contains(name, browser.executable))
      return browser.rank;
  }
  return kNoBrowserRank;
}

bool IsKnownBrowser(const std::wstring& name) {
  return BrowserRank(name) != kNoBrowserRank;
}

// Example: "C:\Program Files\B\b.exe" "%1" is split into "C:\Program, Files\B\b.exe" and "%1"; the
// first two are joined into "C:\Program Files\B\b.exe" and stripped of quotes. A quoted program
// with no closing quote takes the whole command.
std::wstring ProgramOfCommand(const std::wstring& command) {
  const auto pieces = SplitAny(command, L" ");
  if (pieces.empty())
    return std::wstring();
  if (pieces[0].front() != L'"')
    return pieces[0];
  std::wstring joined;
  for (const auto& piece : pieces) {
    if (!joined.empty())
      joined += L' ';
    joined += piece;
    // The size test keeps a lone opening quote from ending the join on its own.
    if (piece.back() == L'"' && joined.size() > 1)
      break;
  }
  size_t begin = 0, end = joined.size();
  while (begin < end && joined[begin] == L'"')
    ++begin;
  while (end > begin && joined[end - 1] == L'"')
    --end;
  return joined.substr(begin, end - begin);
}

const DownloadFolderBrowser* DownloadFolderOf(const std::wstring& own_path) {
  for (const auto& entry : kDownloadFolders) {
    if (Contains(own_path, entry.folder_marker))
      return &entry;
  }
  return nullptr;
}

std::wstring UrlParameter(const std::wstring& url) {
  if (url.find_first_of(L" \t") == std::wstring::npos)
    return url;
  // Quoting only when a space or tab is present: a b becomes "a b", while ab stays ab.
  return L"\"" + url + L"\"";
}

BrowserChoice ChooseBrowser(const BrowserChoiceInput& input) {
  BrowserChoice choice;
  const std::wstring& d = input.default_browser;

  // The .exe test is case-sensitive, so a starting path ending in .EXE falls through to the later
  // rules.
  if (!input.starting_path.empty() && IsKnownBrowser(input.starting_path) &&
      EndsWith(input.starting_path, L".exe")) {
    choice.program = input.starting_path;
    choice.parameters = UrlParameter(input.url);
    choice.kind = kLaunchStartingBrowser;
    return choice;
  }
  if (Contains(d, L"browser_broker.exe")) {
    // The URL travels inside the program text as a protocol URI, so the parameters stay empty.
    choice.program = L"microsoft-edge:" + input.url;
    choice.kind = kLaunchStartingBrowser;
    return choice;
  }
  if (const DownloadFolderBrowser* folder = DownloadFolderOf(input.own_path)) {
    // The folder rule applies only when the browser's install location was found; otherwise the
    // running-browser rules decide.
    if (input.download_browser_folder && !input.download_browser_folder->empty()) {
      choice.program = EnsureTrailingSeparator(*input.download_browser_folder) + folder->executable;
      choice.parameters = UrlParameter(input.url);
      choice.kind = kLaunchDownloadFolder;
      return choice;
    }
  }

  std::map<int, const RunningProcess*> by_rank;  // the first process of each rank
  bool counted[sizeof(kCountedNames) / sizeof(kCountedNames[0])] = {};
  for (const auto& process : input.running) {
    if (!process.qualifies)
      continue;
    // Only the first qualifying process that matches the default decides the program; later ones
    // only add to the ranking and the counts.
    if (choice.program.empty()) {
      if (Contains(d, process.file_name)) {
        choice.program = d;
        choice.parameters = UrlParameter(input.url);
      } else if (Contains(process.file_name, L"MicrosoftEdge.exe") &&
                 Contains(d, L"LaunchWinApp.exe")) {
        choice.program = L"microsoft-edge:" + input.url;
        choice.parameters.clear();
      }
    }
    // Because emplace keeps an existing key, each rank holds its earliest qualifying process in
    // input order, and begin() is the lowest, most preferred rank.
    by_rank.emplace(BrowserRank(process.file_name), &process);
    for (size_t i = 0; i < sizeof(kCountedNames) / sizeof(kCountedNames[0]); ++i) {
      // The flags make each counted name add at most once, however many processes match it.
      if (!counted[i] && Contains(process.file_name, Widen(kCountedNames[i]))) {
        counted[i] = true;
        ++choice.browser_count;
        choice.browser_names += std::string(kCountedNames[i]) + " ";
      }
    }
  }
  if (!choice.program.empty()) {
    choice.kind = kLaunchRunningBrowser;
  } else if (!by_rank.empty() && !by_rank.begin()->second->image_path.empty()) {
    choice.program = by_rank.begin()->second->image_path;
    choice.parameters = UrlParameter(input.url);
    choice.kind = kLaunchRunningBrowser;
  } else {
    choice.program = input.url;
    choice.kind = kLaunchShell;
  }
  return choice;
}

}  // namespace tavrin
