#include "browser/url_opener.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "browser/browser_choice.h"
#include "tests/common/recording_logger.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;

const wchar_t kFakeBrowser[] = L"C:\\build\\bin\\fake_browser.exe";
const wchar_t kBrowserLog[] = L"C:\\tavrin-demo\\browser-log.txt";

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
  EXPECT_EQ(GetDefaultBrowserPath(), L"C:\\Program Files\\Fake Browser\\chrome.exe");
  ::RegDeleteKeyExW(HKEY_CLASSES_ROOT, L"TavrinTestHTML\\shell\\open\\command", KEY_WOW64_64KEY, 0);
}

TEST(OpenUrlInBrowser, TheStartingBrowserReceivesTheUrl) {
  TempFolder dir;
  const std::wstring chrome = dir / L"chrome.exe";
  ASSERT_TRUE(::CopyFileW(kFakeBrowser, chrome.c_str(), FALSE));
  const std::wstring url = L"https://127.20.0.7/welcome?_channel=x&_mid=" + dir.path().substr(16);
  testing::ScopedRecordingLogger logger;
  EXPECT_EQ(OpenUrlInBrowser(chrome, url), kLaunchStartingBrowser);
  const auto events = logger->events("vOpenUrl");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].ints.at("launch_app_type"), 1);
  EXPECT_EQ(events[0].ints.at("browser_num"), 0);
  EXPECT_EQ(events[0].strings.at("browser_name"), "");
  EXPECT_EQ(events[0].property_count(), 3u);
  EXPECT_TRUE(BrowserLogged(testing::Narrow(url))) << ReadFileBytes(kBrowserLog);
  EXPECT_TRUE(BrowserLogged(testing::Narrow(chrome)));
}

}  // namespace
}  // namespace tavrin
