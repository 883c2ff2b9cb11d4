// Libraries named like system libraries, planted beside a program built as the installer is, are
// never loaded; the same program with ordinary imports shows that the test would see it.
#include "core/support/library_search.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/planted_libraries.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::MarksIn;
using testing::PlantedSystemNames;
using testing::TempFolder;

std::string Names(const std::vector<std::wstring>& names) {
  std::string text;
  for (const auto& name : names)
    text += testing::Narrow(name) + " ";
  return text;
}

// Copies the probe into a folder full of planted libraries and runs it there, preferring native
// copies as Windows would take a library from the program's folder.
struct ProbeRun {
  explicit ProbeRun(const wchar_t* probe) {
    const std::wstring copy = folder / probe;
    EXPECT_WIN32(::CopyFileW((testing::TestProgramFolder() + probe).c_str(), copy.c_str(), FALSE));
    EXPECT_TRUE(testing::PlantMarkers(folder.path(), PlantedSystemNames()));
    testing::PreferNativeFor prefer(probe, PlantedSystemNames());
    exit_code = testing::RunAndWait(L"\"" + copy + L"\"");
    marks = MarksIn(folder.path(), PlantedSystemNames());
  }
  TempFolder folder;
  long exit_code = -1;
  std::vector<std::wstring> marks;
};

TEST(LibrarySearch, PlantedSystemLibrariesBesideTheProgramAreNeverLoaded) {
  ProbeRun run(L"library_probe_restricted.exe");
  EXPECT_EQ(run.exit_code, 0) << "every call must reach the system's library";
  EXPECT_TRUE(run.marks.empty()) << "loaded from the program's folder: " << Names(run.marks);
}

TEST(LibrarySearch, OrdinaryImportsWouldTakeThePlantedLibraries) {
  // The control: linked without delay loads and run-time loads by name, the same program either
  // loads a planted library or cannot even start with them beside it.
  ProbeRun run(L"library_probe_plain.exe");
  EXPECT_TRUE(!run.marks.empty() || run.exit_code != 0)
      << "the planted libraries went unnoticed; the test above would prove nothing";
}

TEST(LibrarySearch, SystemLibrariesLoadByFullPathOnly) {
  EXPECT_NE(LoadSystemLibrary(L"version.dll"), nullptr);
  const std::wstring path = SystemLibraryPath(L"version.dll");
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_EQ(path, std::wstring(system) + L"\\version.dll");
  // Anything that is not a bare file name is refused rather than searched for.
  for (const wchar_t* name : {L"", L"..\\version.dll", L"C:\\x\\version.dll", L"a/b.dll",
                              L"C:version.dll", L"no-such-library.dll"}) {
    EXPECT_EQ(LoadSystemLibrary(name), nullptr) << testing::Narrow(name);
  }
}

TEST(LibrarySearch, FunctionsOldSystemsExportByOrdinalOnlyAreFound) {
  HMODULE shlwapi = LoadSystemLibrary(L"shlwapi.dll");
  ASSERT_NE(shlwapi, nullptr);
  const FARPROC by_name = SystemProcedure(shlwapi, "SHLWAPI.DLL", "SHCreateMemStream");
  ASSERT_NE(by_name, nullptr);
  // The ordinal the look-up falls back to where the name is missing is that very function.
  EXPECT_EQ(::GetProcAddress(shlwapi, MAKEINTRESOURCEA(12)), by_name);
  EXPECT_EQ(SystemProcedure(shlwapi, "shlwapi.dll", "NoSuchFunction"), nullptr);
  EXPECT_EQ(SystemProcedure(nullptr, "shlwapi.dll", "SHCreateMemStream"), nullptr);
}

}  // namespace
}  // namespace tavrin
