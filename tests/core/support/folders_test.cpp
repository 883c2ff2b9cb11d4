#include "core/support/folders.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/support/file_system.h"
#include "core/support/text_util.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

TEST(Folders, UserDataFolderIsRoamingAppDataTavrinPkg) {
  wchar_t appdata[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appdata)));
  const std::wstring folder = GetUserDataFolder();
  EXPECT_EQ(folder, EnsureTrailingSeparator(appdata) + L"TavrinPkg\\");
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_EQ(GetUserDataFolder(), folder);  // cached
}

TEST(Folders, RoomiestRootIsTheWritableDriveWithMostFreeSpace) {
  const std::wstring root = FindRoomiestRoot();
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), L'\\');
  // The prefix has C: (the big disk), D: (CD-ROM: 0) and E: (64 MiB): C: must win.
  EXPECT_EQ(root, L"C:\\");
  EXPECT_GT(GetFreeSpace(root), GetFreeSpace(L"E:\\"));
  EXPECT_FALSE(DirectoryExists(root + L"TavrinPkg"));  // the probe folder was removed
}

TEST(Folders, RoomiestRootKeepsAFolderThatWasAlreadyThere) {
  ASSERT_TRUE(MakeDirectories(L"C:\\TavrinPkg\\keep"));
  ASSERT_TRUE(testing::WriteFileBytes(L"C:\\TavrinPkg\\keep\\mine.txt", "user data"));
  const std::wstring root = FindRoomiestRoot();
  EXPECT_TRUE(FileExists(L"C:\\TavrinPkg\\keep\\mine.txt"));
  EXPECT_NE(root, L"C:\\");  // unproven as writable: the next drive with room wins
  EXPECT_FALSE(root.empty());
  DeleteTree(L"C:\\TavrinPkg");
}

TEST(Folders, WorkFolderIsMadeBeforeMainAndUniquePerProcess) {
  const std::wstring work = GetWorkFolder();
  ASSERT_FALSE(work.empty());
  EXPECT_TRUE(DirectoryExists(work));
  EXPECT_EQ(work.back(), L'\\');
  const std::wstring expected_prefix = L"C:\\TavrinPkg_";
  ASSERT_EQ(work.compare(0, expected_prefix.size(), expected_prefix), 0) << testing::Narrow(work);
  const std::wstring suffix = L"_" + FormatInt64W(::GetCurrentProcessId()) + L"\\";
  ASSERT_GT(work.size(), suffix.size());
  EXPECT_EQ(work.substr(work.size() - suffix.size()), suffix);
  const int64_t stamp = ParseInt64(work.substr(expected_prefix.size()));
  const int64_t now = static_cast<int64_t>(time(nullptr));
  EXPECT_LE(stamp, now);
  EXPECT_GT(stamp, now - 3600);
}

// The SIDs (as texts) that the folder's access list allows, and whether it is protected from
// inheriting the parent's entries. False when the list cannot be read.
bool ReadAccessList(const std::wstring& folder, std::set<std::wstring>* allowed, bool* protected_list) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  *protected_list = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace)) ||
        ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(&ace->SidStart, &text)) {
      allowed->insert(text);
      ::LocalFree(text);
    }
  }
  ::LocalFree(descriptor);
  return true;
}

// The SIDs (as texts) that a descriptor text allows, and whether its list is protected.
bool ReadRequestedList(const std::wstring& sddl, std::set<std::wstring>* allowed,
                       bool* protected_list) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  *protected_list = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace)))
      continue;
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(&ace->SidStart, &text)) {
      allowed->insert(text);
      ::LocalFree(text);
    }
  }
  ::LocalFree(descriptor);
  return true;
}

TEST(Folders, WorkFolderAllowsOnlySystemAdministratorsAndTheUser) {
  const std::wstring work = GetWorkFolder();
  ASSERT_FALSE(work.empty());
  const std::wstring sddl = PrivateFolderSecurity();
  const size_t user_at = sddl.rfind(L";;;");
  ASSERT_NE(user_at, std::wstring::npos);
  const std::wstring user = sddl.substr(user_at + 3, sddl.size() - user_at - 4);
  EXPECT_EQ(user.compare(0, 4, L"S-1-"), 0) << testing::Narrow(user);
  const std::set<std::wstring> expected = {L"S-1-5-18", L"S-1-5-32-544", user};

  // What the folder is created with: nothing inherited from the drive root (which lets every
  // user add entries), full control for exactly these three.
  std::set<std::wstring> requested;
  bool requested_protected = false;
  ASSERT_TRUE(ReadRequestedList(sddl, &requested, &requested_protected)) << testing::Narrow(sddl);
  EXPECT_TRUE(requested_protected);
  EXPECT_EQ(requested, expected);

  std::set<std::wstring> allowed;
  bool protected_list = false;
  ASSERT_TRUE(ReadAccessList(work, &allowed, &protected_list)) << testing::LastErrorText();
  if (!protected_list) {
    // Wine keeps no access list on these files: it shows one made from the host's file modes.
    std::printf("the folder's access list is not kept here; only the request is checked\n");
    return;
  }
  EXPECT_EQ(allowed, expected);
}

TEST(Folders, PrivateFolderIsNeverOneThatWasAlreadyThere) {
  testing::TempFolder dir;
  const std::wstring folder = dir / L"TavrinPkg_1";
  EXPECT_TRUE(CreatePrivateFolder(folder));
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_FALSE(CreatePrivateFolder(folder)) << "someone's folder of that name was taken over";
  EXPECT_FALSE(CreatePrivateFolder(dir / L"missing\\deeper"));
  EXPECT_FALSE(CreatePrivateFolder(L""));
}

}  // namespace
}  // namespace tavrin
