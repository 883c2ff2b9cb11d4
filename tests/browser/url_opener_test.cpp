/*
 * End-to-end tests of OpenUrlInBrowser on the real machine. They write registry defaults, copy a
 * fake browser exe into a temporary folder under a known browser name, and read the fake browser's
 * log file. A ScopedRecordingLogger captures the "vOpenUrl" event and the run-as-user call, and
 * sets what that call answers.
 */
#include "browser/url_opener.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/browser_choice.h"
#include "tests/common/recording_logger.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;

const wchar_t kFakeBrowser[] = L"C:\\build\\bin\\fake_browser.exe";
const wchar_t kBrowserLog[] = L"C:\\tavrin-demo\\browser-log.txt";

// Writes a REG_SZ value in the 64-bit registry view; a null name sets the key's default value. The
// byte size counts the terminating zero. The ASSERT ends only this helper, not the calling test.
void SetDefault(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(handle);
}

// Waits up to 20 s for the fake browser to log a line containing `text`.
bool BrowserLogged(const std::string& text) {
  // 200 reads spaced 100 ms apart make up the 20 s.
  for (int i = 0; i < 200; ++i) {
    if (ReadFileBytes(kBrowserLog).find(text) != std::string::npos)
      return true;
    ::Sleep(100);
  }
  return false;
}

TEST(DefaultBrowser, ReadsTheUserChoiceCommand) {
  SetDefault(HKEY_CURRENT_USER,
             L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
             L"ProgId", L"TavrinTestHTML");
  SetDefault(HKEY_CLASSES_ROOT, L"TavrinTestHTML\\shell\\open\\command", nullptr,
             L"\"C:\\Program Files\\Fake Browser\\chrome.exe\" -- \"%1\"");
  // The ProgId under UserChoice leads to the open command, and only its quoted program piece is
  // returned.
  EXPECT_EQ(GetDefaultBrowserPath(), L"C:\\Program Files\\Fake Browser\\chrome.exe");
  ::RegDeleteKeyExW(HKEY_CLASSES_ROOT, L"TavrinTestHTML\\shell\\open\\command", KEY_WOW64_64KEY, 0);
}

TEST(OpenUrlInBrowser, TheStartingBrowserReceivesTheUrl) {
  TempFolder dir;
  const std::wstring chrome = dir / L"chrome.exe";
  ASSERT_TRUE(::CopyFileW(kFakeBrowser, chrome.c_str(), FALSE));
  // The tail of the temporary folder path makes the URL differ between runs. A line left in the
  // shared log by an earlier run therefore cannot satisfy the search.
  const std::wstring url = L"https://127.20.0.7/welcome?_channel=x&_mid=" + dir.path().substr(16);
  testing::ScopedRecordingLogger logger;
  // The copy is named chrome.exe, a known browser exe, so the starting browser is chosen.
  EXPECT_EQ(OpenUrlInBrowser(chrome, url), kLaunchStartingBrowser);
  const auto events = logger->events("vOpenUrl");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].ints.at("launch_app_type"), 1);
  EXPECT_EQ(events[0].ints.at("browser_num"), 0);
  EXPECT_EQ(events[0].strings.at("browser_name"), "");
  // There are exactly three properties: the launch type, the browser count and the browser names,
  // with count and names empty on this branch.
  EXPECT_EQ(events[0].property_count(), 3u);
  // The fake browser logs both the URL it received and its own path.
  EXPECT_TRUE(BrowserLogged(testing::Narrow(url))) << ReadFileBytes(kBrowserLog);
  EXPECT_TRUE(BrowserLogged(testing::Narrow(chrome)));
  // The run-as-user path was tried first; without its library (0) the plain start took over.
  EXPECT_EQ(logger->run_as_user_with_parameters(),
            (std::vector<std::string>{"open " + testing::Narrow(chrome) + "|" + testing::Narrow(url)}));
}

// The outcome must not depend on what the run-as-user library answers. Every result still reports
// the starting browser, makes exactly one run-as-user call ("verb program|parameters"), and sends
// one event.
TEST(OpenUrlInBrowser, TheBrowserStartsAsTheLoggedOnUserThroughTheRunAsUserPath) {
  const struct {
    const char* name;
    int32_t library_result;  // what the run-as-user library answers
  } kCases[] = {
      {"started as the shell's user", 33},
      {"the library's own plain start", 42},
      {"the library refused", 2},  // not repeated with the installer's token
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::wstring chrome = dir / L"chrome.exe";
    ASSERT_TRUE(::CopyFileW(kFakeBrowser, chrome.c_str(), FALSE));
    const std::wstring url = L"https://127.20.0.7/welcome?_mid=as-user-" + dir.path().substr(16);
    testing::ScopedRecordingLogger logger;
    logger->set_run_as_user_result(c.library_result);
    EXPECT_EQ(OpenUrlInBrowser(chrome, url), kLaunchStartingBrowser);
    EXPECT_EQ(logger->run_as_user_with_parameters(),
              (std::vector<std::string>{"open " + testing::Narrow(chrome) + "|" +
                                        testing::Narrow(url)}));
    EXPECT_EQ(logger->events("vOpenUrl").size(), 1u);
    // The installer itself started nothing: the browser never ran with its token.
    ::Sleep(1500);
    EXPECT_EQ(ReadFileBytes(kBrowserLog).find(testing::Narrow(url)), std::string::npos)
        << ReadFileBytes(kBrowserLog);
  }
}

}  // namespace
}  // namespace tavrin
