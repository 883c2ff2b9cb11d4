/*
 * Checks CAppInfo against prebuilt probe programs and against the product's uninstall entry under
 * HKEY_LOCAL_MACHINE. A file's product version is read from its version resource through the first
 * translation. Refresh finds the installed program from the entry's DisplayIcon value and reads
 * its version. SetDisplayIcon writes or deletes that entry, so these tests change the machine's
 * registry and need write access there.
 */
#include "core/store/app_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::TempFolder;

const wchar_t kWith[] = L"C:\\build\\bin\\version_probe_with_translation.exe";
const wchar_t kWithout[] = L"C:\\build\\bin\\version_probe_without_translation.exe";

// A null value deletes the whole uninstall key. Otherwise the key is created if missing, and
// DisplayIcon is written with its terminating null counted in the byte size.
void SetDisplayIcon(const std::wstring* value) {
  if (!value) {
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kProductUninstallKey, 0, 0);
    return;
  }
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductUninstallKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExW(key, L"DisplayIcon", 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                   static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

TEST(CAppInfo, ProductVersionComesFromTheFirstTranslation) {
  CAppInfo info;
  EXPECT_EQ(info.GetFileProductVersion(kWith), L"2.0.1.5");
  EXPECT_EQ(info.GetFileProductVersion(kWithout), L"");  // no translation table
  EXPECT_EQ(info.GetFileProductVersion(L"C:\\no\\such.exe"), L"");
  // A file without any version resource also yields an empty version.
  EXPECT_EQ(info.GetFileProductVersion(L"C:\\windows\\win.ini"), L"");
}

TEST(CAppInfo, OwnVersionWithAnEmptyPath) {
  // The test program itself has no version resource.
  CAppInfo info;
  EXPECT_EQ(info.GetFileProductVersion(L""), L"");
}

TEST(CAppInfo, InstalledProductFromTheUninstallEntry) {
  TempFolder dir;
  const std::wstring program = dir / L"tavrinorvik.exe";
  // Copying the probe with a translation makes the version read through the entry 2.0.1.5.
  ASSERT_TRUE(::CopyFileW(kWith, program.c_str(), FALSE));
  CAppInfo info;

  SetDisplayIcon(nullptr);
  // Refresh still succeeds with no entry, and reports nothing installed.
  EXPECT_TRUE(info.Refresh());
  EXPECT_EQ(info.GetAppPath(), L"");
  EXPECT_EQ(info.GetAppVersion(), L"");

  SetDisplayIcon(&program);
  EXPECT_TRUE(info.Refresh());
  EXPECT_EQ(info.GetAppPath(), program);
  EXPECT_EQ(info.GetAppVersion(), L"2.0.1.5");

  // The entry names a program that was removed: not installed.
  ASSERT_TRUE(::DeleteFileW(program.c_str()));
  EXPECT_TRUE(info.Refresh());
  EXPECT_EQ(info.GetAppPath(), L"");
  EXPECT_EQ(info.GetAppVersion(), L"");

  // An entry whose value is longer than the buffer is cut, not overrun.
  const std::wstring long_value(2000, L'x');
  SetDisplayIcon(&long_value);
  EXPECT_TRUE(info.Refresh());
  // The cut value names no existing file, so nothing is reported installed, and the entry is
  // removed afterwards.
  EXPECT_EQ(info.GetAppPath(), L"");
  SetDisplayIcon(nullptr);
}

}  // namespace
}  // namespace tavrin
