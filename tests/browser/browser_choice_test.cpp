/*
 * Tests of the pure browser choice, with no system state touched: the fixed rank table, taking the
 * program out of a registered open command, and one ChooseBrowser case per branch (starting
 * browser, default opened through its scheme, browser in the download folder's place, running
 * browsers, shell). Each case builds a BrowserChoiceInput by hand and checks kind, program,
 * parameters and the reported browser count and names.
 */
#include "browser/browser_choice.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Holds no blank, so UrlParameter passes it on unquoted and the expected parameters equal the URL
// itself.
const wchar_t kUrl[] = L"https://127.20.0.7/welcome?_channel=&_mid=1";

// Ranks come from the table position, 1 to 11; any other name, the empty one included, gets 99. A
// full path ranks like its file name, as the second case shows, and the match is case-sensitive.
TEST(BrowserRank, FirstKnownNameInTableOrder) {
  struct Case {
    const wchar_t* name;
    int rank;
  };
  const Case cases[] = {
      {L"360chrome.exe", 1},  {L"C:\\x\\360se.exe", 2}, {L"chrome.exe", 3},
      {L"ChromeCore.exe", 4}, {L"MicrosoftEdge.exe", 5}, {L"iexplore.exe", 6},
      {L"QQBrowser.exe", 7},  {L"SogouExplorer.exe", 8}, {L"firefox.exe", 9},
      {L"liebao.exe", 10},    {L"UCBrowser.exe", 11},    {L"Chrome.exe", 99},  // case-sensitive
      {L"explorer.exe", 99},  {L"", 99},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BrowserRank(c.name), c.rank) << c.name;
}

// A leading quote makes the quoted text the program, even when the quote is never closed;
// otherwise the first blank-separated piece is taken. Runs of blanks collapse, so the third case
// turns a double space inside the quotes into one. An empty or empty-quoted command gives an empty
// program.
TEST(DefaultBrowserCommand, ProgramIsTheFirstOrQuotedPiece) {
  struct Case {
    const wchar_t* command;
    const wchar_t* program;
  };
  const Case cases[] = {
      {L"\"C:\\Program Files\\Google\\Chrome\\chrome.exe\" -- \"%1\"",
       L"C:\\Program Files\\Google\\Chrome\\chrome.exe"},
      {L"C:\\ff\\firefox.exe -osint -url \"%1\"", L"C:\\ff\\firefox.exe"},
      {L"  \"C:\\a  b\\x.exe\"   %1", L"C:\\a b\\x.exe"},  // pieces joined by single spaces
      {L"\"C:\\never closed\\x.exe", L"C:\\never closed\\x.exe"},
      {L"", L""},
      {L"\"\" %1", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProgramOfCommand(c.command), c.program) << c.command;
}

// A known starting exe wins even over a different default browser. Running browsers are not listed
// on this branch, so the count stays 0 and the names stay empty.
TEST(ChooseBrowser, StartingBrowserWins) {
  BrowserChoiceInput input;
  input.starting_path = L"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
  input.default_browser = L"C:\\ff\\firefox.exe";
  input.url = kUrl;
  const BrowserChoice choice = ChooseBrowser(input);
  EXPECT_EQ(choice.kind, kLaunchStartingBrowser);
  EXPECT_EQ(choice.program, input.starting_path);
  EXPECT_EQ(choice.parameters, kUrl);
  EXPECT_EQ(choice.browser_count, 0);
  EXPECT_EQ(choice.browser_names, "");
}

// One name ranks 99 and the other only contains a known name without ending in it, so both fall
// through to the shell.
TEST(ChooseBrowser, StartingProcessMustBeAKnownExe) {
  BrowserChoiceInput input;
  input.starting_path = L"C:\\Windows\\explorer.exe";
  input.url = kUrl;
  EXPECT_EQ(ChooseBrowser(input).kind, kLaunchShell);
  input.starting_path = L"C:\\tools\\chrome.exe.bak";
  EXPECT_EQ(ChooseBrowser(input).kind, kLaunchShell);
}

// The program becomes the scheme prefix joined to the URL, leaving no parameters, and the kind is
// still reported as the starting browser.
TEST(ChooseBrowser, LegacyEdgeDefaultOpensByScheme) {
  BrowserChoiceInput input;
  input.default_browser = L"C:\\Windows\\SystemApps\\browser_broker.exe";
  input.url = kUrl;
  const BrowserChoice choice = ChooseBrowser(input);
  EXPECT_EQ(choice.kind, kLaunchStartingBrowser);
  EXPECT_EQ(choice.program, std::wstring(L"microsoft-edge:") + kUrl);
  EXPECT_EQ(choice.parameters, L"");
}

// The program is the given folder joined with the browser's exe name. Resetting the optional
// folder falls through to the shell, whose program is the URL itself.
TEST(ChooseBrowser, DownloadFolderOfAnInstalledBrowser) {
  BrowserChoiceInput input;
  input.starting_path = L"C:\\Windows\\explorer.exe";
  input.own_path = L"D:\\搜狗高速下载\\TavrinOrvikSetup.exe";
  input.download_browser_folder = L"C:\\Program Files\\SogouExplorer";
  input.url = kUrl;
  BrowserChoice choice = ChooseBrowser(input);
  EXPECT_EQ(choice.kind, kLaunchDownloadFolder);
  EXPECT_EQ(choice.program, L"C:\\Program Files\\SogouExplorer\\SogouExplorer.exe");
  input.download_browser_folder.reset();  // not installed: go on
  choice = ChooseBrowser(input);
  EXPECT_EQ(choice.kind, kLaunchShell);
  EXPECT_EQ(choice.program, kUrl);
}

// Duplicate names are counted once, so three processes give a count of 2. Each name is followed by
// a space, in the order first seen.
TEST(ChooseBrowser, RunningBrowsersBeforeTheInstallerArrived) {
  BrowserChoiceInput input;
  input.default_browser = L"C:\\Program Files\\Google\\Chrome\\chrome.exe";
  input.url = kUrl;
  input.running = {{L"firefox.exe", L"C:\\ff\\firefox.exe", true},
                   {L"chrome.exe", L"C:\\Program Files\\Google\\Chrome\\chrome.exe", true},
                   {L"chrome.exe", L"C:\\Program Files\\Google\\Chrome\\chrome.exe", true}};
  BrowserChoice choice = ChooseBrowser(input);
  EXPECT_EQ(choice.kind, kLaunchRunningBrowser);
  EXPECT_EQ(choice.program, input.default_browser);  // the default one among them
  EXPECT_EQ(choice.browser_count, 2);
  EXPECT_EQ(choice.browser_names, "firefox.exe chrome.exe ");  // in the order seen

  // Without the default among them, the best rank wins.
  input.default_browser = L"C:\\other\\opera.exe";
  // The default is no longer running, so the best rank wins: rank 3 beats rank 9.
  choice = ChooseBrowser(input);
  EXPECT_EQ(choice.kind, kLaunchRunningBrowser);
  EXPECT_EQ(choice.program, L"C:\\Program Files\\Google\\Chrome\\chrome.exe");  // rank 3 < 9

  // Browsers started after the installer file (or suspended) do not count.
  for (auto& p : input.running)
    p.qualifies = false;
  choice = ChooseBrowser(input);
  EXPECT_EQ(choice.kind, kLaunchShell);
  EXPECT_EQ(choice.program, kUrl);
  EXPECT_EQ(choice.browser_count, 0);
}

// The 1-ranked name is also counted as rank 3's name, so two processes report three names, and it
// is chosen as the best rank.
TEST(ChooseBrowser, ThreeSixtyChromeCountsUnderBothNames) {
  BrowserChoiceInput input;
  input.url = kUrl;
  input.running = {{L"360chrome.exe", L"C:\\360\\360chrome.exe", true},
                   {L"iexplore.exe", L"C:\\ie\\iexplore.exe", true}};
  const BrowserChoice choice = ChooseBrowser(input);
  EXPECT_EQ(choice.program, L"C:\\360\\360chrome.exe");
  EXPECT_EQ(choice.browser_count, 3);
  EXPECT_EQ(choice.browser_names, "360chrome.exe chrome.exe iexplore.exe ");
}

// A running legacy browser paired with this default is opened through its scheme, in the same way
// as the scheme-only default above.
TEST(ChooseBrowser, LegacyEdgeRunningWithLaunchWinAppDefault) {
  BrowserChoiceInput input;
  input.default_browser = L"C:\\Windows\\LaunchWinApp.exe";
  input.url = kUrl;
  input.running = {{L"MicrosoftEdge.exe", L"C:\\e\\MicrosoftEdge.exe", true}};
  const BrowserChoice choice = ChooseBrowser(input);
  EXPECT_EQ(choice.kind, kLaunchRunningBrowser);
  EXPECT_EQ(choice.program, std::wstring(L"microsoft-edge:") + kUrl);
  EXPECT_EQ(choice.parameters, L"");
}

TEST(ChooseBrowser, UrlWithABlankStaysOneArgument) {
  EXPECT_EQ(UrlParameter(L"http://h/a b"), L"\"http://h/a b\"");
  EXPECT_EQ(UrlParameter(kUrl), kUrl);
}

}  // namespace
}  // namespace tavrin
