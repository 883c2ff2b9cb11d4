/*
 * Checks registry reads in the 32-bit and 64-bit views, the order of sources for an app's install
 * location, process image paths, and the OS class under Wine. For the OS class, it runs renamed
 * copies of this test program as children, each with a per-program Wine Version setting, and reads
 * the class back from the child's exit code. Keys are written in the test itself and deleted at
 * its end.
 */
#include "core/support/system_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "core/support/process.h"
#include "core/support/scoped_handle.h"
#include "core/support/text_util.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

const wchar_t kTestKey[] = L"SOFTWARE\\TavrinSupportTest";

void WriteValue(HKEY root, const std::wstring& subkey, const wchar_t* name,
                const std::wstring& value, REGSAM view) {
  // A failed ASSERT here ends only this helper, not the test that called it.
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                              &key, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminating NUL, e.g. "sixty-four" is 10 characters and so 22 bytes.
  ASSERT_EQ(::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
}

// The result is ignored, so deleting a key that was never made does not fail the test.
void DeleteKey(HKEY root, const std::wstring& subkey, REGSAM view) {
  ::RegDeleteKeyExW(root, subkey.c_str(), view, 0);
}

TEST(SystemInfo, TheTestPrefixIsSixtyFourBit) {
  EXPECT_TRUE(IsWindows64());
  BOOL wow = FALSE;
  ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow));
  // IsWow64Process is true for a 32-bit process on 64-bit Windows, which the other tests here rely
  // on.
  EXPECT_TRUE(wow);
}

TEST(SystemInfo, RegistryReadsHonourTheView) {
  // The same key and value name hold a different text in each view, so the text read back shows
  // which view was used.
  WriteValue(HKEY_LOCAL_MACHINE, kTestKey, L"Where", L"sixty-four", KEY_WOW64_64KEY);
  WriteValue(HKEY_LOCAL_MACHINE, kTestKey, L"Where", L"thirty-two", KEY_WOW64_32KEY);
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kTestKey, L"Where", true), L"sixty-four");
  // True reads the 64-bit view and false reads the 32-bit one.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kTestKey, L"Where", false), L"thirty-two");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kTestKey, L"Missing", true), L"");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NoSuchKeyHere", L"Where", false), L"");
  // A value longer than the 260-character buffer is not read.
  WriteValue(HKEY_CURRENT_USER, kTestKey, L"Long", std::wstring(300, L'x'), 0);
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, kTestKey, L"Long", false), L"");
  DeleteKey(HKEY_LOCAL_MACHINE, kTestKey, KEY_WOW64_64KEY);
  DeleteKey(HKEY_LOCAL_MACHINE, kTestKey, KEY_WOW64_32KEY);
  DeleteKey(HKEY_CURRENT_USER, kTestKey, 0);
}

TEST(SystemInfo, InstallLocationSourcesInOrder) {
  const std::wstring entry = L"TavrinLocationTest";
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entry;
  std::wstring where;
  EXPECT_FALSE(FindAppInstallLocation(entry, &where));

  // Each write below adds a source that outranks all earlier ones. The final order, from highest,
  // is HKCU InstallLocation, then HKLM InstallLocation, then HKCU DisplayIcon, then HKLM
  // DisplayIcon.
  WriteValue(HKEY_LOCAL_MACHINE, key, L"DisplayIcon", L"C:\\M\\icon\\app.exe", KEY_WOW64_64KEY);
  ASSERT_TRUE(FindAppInstallLocation(entry, &where));
  // A DisplayIcon path gives its folder, the text before its last backslash.
  EXPECT_EQ(where, L"C:\\M\\icon");
  WriteValue(HKEY_CURRENT_USER, key, L"DisplayIcon", L"noslash.exe", KEY_WOW64_64KEY);
  ASSERT_TRUE(FindAppInstallLocation(entry, &where));
  // With no backslash to cut at, the whole value is returned.
  EXPECT_EQ(where, L"noslash.exe");
  WriteValue(HKEY_LOCAL_MACHINE, key, L"InstallLocation", L"C:\\Machine", KEY_WOW64_64KEY);
  ASSERT_TRUE(FindAppInstallLocation(entry, &where));
  EXPECT_EQ(where, L"C:\\Machine");
  WriteValue(HKEY_CURRENT_USER, key, L"InstallLocation", L"C:\\User", KEY_WOW64_64KEY);
  ASSERT_TRUE(FindAppInstallLocation(entry, &where));
  EXPECT_EQ(where, L"C:\\User");
  // Only the 64-bit view is read on 64-bit Windows.
  DeleteKey(HKEY_CURRENT_USER, key, KEY_WOW64_64KEY);
  DeleteKey(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY);
  WriteValue(HKEY_LOCAL_MACHINE, key, L"InstallLocation", L"C:\\ThirtyTwo", KEY_WOW64_32KEY);
  // Only the 32-bit view holds the entry now, so nothing is found.
  EXPECT_FALSE(FindAppInstallLocation(entry, &where));
  DeleteKey(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY);
}

TEST(SystemInfo, ProcessImagePathOfOwnAndChildProcess) {
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring path;
  ASSERT_TRUE(GetProcessImagePath(::GetCurrentProcessId(), &path));
  EXPECT_TRUE(EqualsIgnoreCaseAscii(path, self)) << testing::Narrow(path);
  EXPECT_FALSE(GetProcessImagePath(0x7FFFFFF0, &path));  // no such process
}

// The class as a child process sees it when Wine reports another Windows version for it
// (per-program setting HKCU\Software\Wine\AppDefaults\<name>\Version).
int OsClassUnder(const char* wine_version) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Widening byte by byte is enough for the ASCII version names used by the test below.
  const std::wstring version(wine_version, wine_version + strlen(wine_version));
  const std::wstring copy_name = L"osclass_" + version + L".exe";
  const std::wstring copy = L"C:\\tavrin-tests\\" + copy_name;
  ::CreateDirectoryW(L"C:\\tavrin-tests", nullptr);
  // Each version gets its own copy so that Wine's per-program setting, keyed by file name, applies
  // to that child alone.
  if (!::CopyFileW(self, copy.c_str(), FALSE))
    return -100;
  WriteValue(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\" + copy_name, L"Version", version, 0);
  // The filter runs only PrintOsClassChild in the child.
  COstrelBasedProcess child(true, L"\"" + copy + L"\" --gtest_filter=SystemInfo.PrintOsClassChild");
  // -100 and -101 lie outside the class values and mark a failed copy or a failed launch, wait or
  // exit-code read. The child is given up to 60 seconds.
  int code = -101;
  if (child.Launch() && child.WaitFor(60000)) {
    uint32_t exit_code = 0;
    if (child.GetExitCode(&exit_code))
      code = static_cast<int>(exit_code);
  }
  // The setting and the copy are removed whatever the child did.
  DeleteKey(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\" + copy_name, 0);
  ::DeleteFileW(copy.c_str());
  return code;
}

// Not a check of its own: the child side of OsVersionClassUnderWineVersions, which exits with
// the class as its exit code when started under one of the names that test gives it.
TEST(SystemInfo, PrintOsClassChild) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Only a copy named with osclass_ acts, so in an ordinary run this test passes doing nothing.
  if (std::wstring(self).find(L"osclass_") != std::wstring::npos) {
    // The cached class must agree with classifying freshly read facts.
    EXPECT_EQ(OsVersionClass(), ClassifyOsVersion(ReadOsVersionFacts()));
    ::ExitProcess(static_cast<UINT>(OsVersionClass()));
  }
}

TEST(SystemInfo, OsVersionClassUnderWineVersions) {
  struct Case {
    const char* wine_version;
    int expected;
  };
  const Case cases[] = {
      {"winxp", kOsWindowsXp},
      {"vista", kOsVista},
      {"win7", kOsWindows7Sp1},  // Wine reports service pack 1
      {"win81", kOsWindows8},
      {"win10", kOsWindows10},
  };
  // Each row runs one child under that Wine version name.
  for (const auto& c : cases)
    EXPECT_EQ(OsClassUnder(c.wine_version), c.expected) << c.wine_version;
}

}  // namespace
}  // namespace tavrin
