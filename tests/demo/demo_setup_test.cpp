// The demo package installer behaves like the silent setup the installer drives.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/support/file_system.h"
#include "core/support/process.h"
#include "core/support/system_info.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;

// The demo package is run from this fixed build location.
const wchar_t kPackage[] = L"C:\\build\\bin\\TavrinOrvikPackage.exe";
const wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"{5C3F0E21-9A7B-4D62-B1E8-3A7C9D04F6B1}_is1";

// Returns 0xFFFFFFFF when the launch fails or the 60-second wait runs out. It returns 0xFFFFFFFE
// when the exit code cannot be read, and otherwise the package's own code.
uint32_t RunPackage(const std::wstring& arguments) {
  COstrelBasedProcess process(true, L"\"" + std::wstring(kPackage) + L"\" " + arguments);
  if (!process.Launch() || !process.WaitFor(60000))
    return 0xFFFFFFFF;
  uint32_t code = 0xFFFFFFFE;
  process.GetExitCode(&code);
  return code;
}

TEST(DemoSetup, InstallsSilentlyIntoTheGivenFolder) {
  TempFolder dir;
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_32KEY, 0);
  const std::wstring target = dir / L"Program Files\\Tavrin\\tavrinorvik";
  // The same switches the installer passes, with the target folder quoted because it contains
  // spaces.
  const std::wstring args = L"/SILENT /VERYSILENT /SP- /noicons -noexperience -nowelcome /DIR=\"" +
                            target + L"\"";
  ASSERT_EQ(RunPackage(args), 0u);
  EXPECT_TRUE(FileExists(target + L"\\tavrinorvik.exe"));
  // A 32-bit setup writes the 32-bit registry view, which the installer reads.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayIcon", false),
            target + L"\\tavrinorvik.exe");
  // These values must read back exactly from the 32-bit registry view.
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion", false),
            L"2.0.1.5");
  EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kUninstallKey, L"ExperiencePlan", false), L"0");
  const std::string log = ReadFileBytes(L"C:\\tavrin-demo\\setup-log.txt");
  // The setup log must record the full argument text, compared as narrow bytes.
  EXPECT_NE(log.find(testing::Narrow(args)), std::string::npos) << log;
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_32KEY, 0);
}

TEST(DemoSetup, FailsOnceWhenToldAndOnBadArguments) {
  TempFolder dir;
  ::CreateDirectoryW(L"C:\\tavrin-demo", nullptr);
  // The marker file holds the exit code the next run should fail with.
  ASSERT_TRUE(testing::WriteFileBytes(L"C:\\tavrin-demo\\setup-fail-once", "7"));
  const std::wstring args = L"/SILENT /VERYSILENT /DIR=\"" + dir.path() + L"\\p\"";
  EXPECT_EQ(RunPackage(args), 7u);
  EXPECT_FALSE(FileExists(dir / L"p\\tavrinorvik.exe"));
  // The failing run removes the marker, which is why only one run fails.
  EXPECT_FALSE(FileExists(L"C:\\tavrin-demo\\setup-fail-once"));
  EXPECT_EQ(RunPackage(args), 0u);  // only once
  EXPECT_TRUE(FileExists(dir / L"p\\tavrinorvik.exe"));
  // Setup exits with 2 when there is no /DIR.
  EXPECT_EQ(RunPackage(L"/SILENT /VERYSILENT"), 2u);  // no folder
  // An unknown switch also gives 2, even when a folder is given.
  EXPECT_EQ(RunPackage(L"/VERYSILENT /bogus /DIR=C:\\x"), 2u);
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_32KEY, 0);
}

}  // namespace
}  // namespace tavrin
