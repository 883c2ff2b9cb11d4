#include "core/support/verified_library.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "core/support/folders.h"
#include "core/support/scoped_handle.h"
#include "core/support/sha256.h"

namespace tavrin {
namespace {

constexpr DWORD kMaxLibraryBytes = 64u << 20;  // far above any library we carry

bool IsLinkOrFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

// Opens the file for reading while denying others write and delete access; it cannot change
// until the handle is closed.
ScopedFileHandle OpenLocked(const std::wstring& path) {
  if (path.empty() || IsLinkOrFolder(path))
    return ScopedFileHandle();
  return ScopedFileHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool HandleMatches(HANDLE file, const FileDigest& expected) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size) || size.QuadPart != expected.size ||
      size.QuadPart > kMaxLibraryBytes) {
    return false;
  }
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD done = 0;
  while (done < bytes.size()) {
    DWORD read = 0;
    if (!::ReadFile(file, &bytes[done], static_cast<DWORD>(bytes.size() - done), &read, nullptr) ||
        read == 0) {
      return false;
    }
    done += read;
  }
  return Sha256Hex(bytes) == expected.sha256;
}

// True when the process acts with the Administrators group (elevated, or an administrator on a
// system without elevation). Only then can a file be kept from the user and still be replaced by
// the next run.
bool ActsAsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  if (!::CheckTokenMembership(nullptr, administrators, &member))
    member = FALSE;
  ::FreeSid(administrators);
  return member != FALSE;
}

// SYSTEM and the Administrators full control, the current user read and execute.
std::wstring ReadOnlyForUserSecurity(bool folder) {
  const std::wstring everything = PrivateFolderSecurity();  // "...;;;<user SID>)" last
  const size_t user_at = everything.rfind(L";;;");
  if (everything.empty() || user_at == std::wstring::npos)
    return std::wstring();
  const std::wstring user = everything.substr(user_at + 3, everything.size() - user_at - 4);
  const std::wstring inherit = folder ? L"OICI" : L"";
  return L"O:BAD:P(A;" + inherit + L";FA;;;SY)(A;" + inherit + L";FA;;;BA)(A;" + inherit +
         L";FRFX;;;" + user + L")";
}

bool ApplySecurity(const std::wstring& path, const std::wstring& sddl) {
  // A process without the Administrators would lock itself out of its own files.
  if (sddl.empty() || !ActsAsAdministrator())
    return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return false;
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  bool applied = false;
  if (::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present &&
      ::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) {
    std::vector<wchar_t> name(path.begin(), path.end());
    name.push_back(L'\0');
    // The owner may be refused (a token that cannot name the Administrators); the list counts.
    ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner,
                            nullptr, nullptr, nullptr);
    applied = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION |
                                          PROTECTED_DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  }
  ::LocalFree(descriptor);
  return applied;
}

bool WriteNewFile(const std::wstring& path, const std::string& bytes) {
  // CREATE_NEW never opens what is already there (a file or a link put back in the meantime).
  ScopedFileHandle out(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out)
    return false;
  DWORD done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!::WriteFile(out.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                     &written, nullptr) ||
        written == 0) {
      out.Close();
      ::DeleteFileW(path.c_str());
      return false;
    }
    done += written;
  }
  return true;
}

// Takes away whatever is at `path` without following it: a folder link is removed as a link, a
// file or file link is deleted.
void RemoveEntry(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
      ::RemoveDirectoryW(path.c_str());
    return;  // a real folder of that name is left alone; the library then cannot be placed
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(path.c_str());
}

}  // namespace

FileDigest DigestOf(const std::string& bytes) {
  FileDigest digest;
  digest.size = static_cast<int64_t>(bytes.size());
  digest.sha256 = Sha256Hex(bytes);
  return digest;
}

ScopedFileHandle LockFileIfMatches(const std::wstring& path, const FileDigest& expected) {
  ScopedFileHandle file = OpenLocked(path);
  if (file && HandleMatches(file.get(), expected))
    return file;
  return ScopedFileHandle();
}

bool FileMatches(const std::wstring& path, const FileDigest& expected) {
  ScopedFileHandle file = OpenLocked(path);
  return file && HandleMatches(file.get(), expected);
}

bool PlaceExactFile(const std::wstring& path, const std::string& bytes) {
  const FileDigest expected = DigestOf(bytes);
  if (FileMatches(path, expected))
    return true;
  RemoveEntry(path);
  if (!WriteNewFile(path, bytes)) {
    // Still there (in use, or not ours to delete): write beside it and move over it.
    const std::wstring aside = path + L".new";
    RemoveEntry(aside);
    if (!WriteNewFile(aside, bytes))
      return false;
    if (!::MoveFileExW(aside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      ::DeleteFileW(aside.c_str());
      return false;
    }
  }
  ApplySecurity(path, ReadOnlyForUserSecurity(false));
  return FileMatches(path, expected);
}

HMODULE LoadLibraryIfMatches(const std::wstring& path, const FileDigest& expected) {
  if (expected.size <= 0 || expected.sha256.size() != 64)
    return nullptr;
  ScopedFileHandle locked = OpenLocked(path);
  if (!locked || !HandleMatches(locked.get(), expected))
    return nullptr;
  // The loader's own read shares with ours; writers and renames stay shut out until the image is
  // mapped, after which the system keeps the file from being written.
  return ::LoadLibraryW(path.c_str());
}

HMODULE LoadExactLibrary(const std::wstring& path, const std::string& bytes) {
  if (bytes.empty() || !PlaceExactFile(path, bytes))
    return nullptr;
  return LoadLibraryIfMatches(path, DigestOf(bytes));
}

bool ProtectFolderFromUser(const std::wstring& folder) {
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  return ApplySecurity(folder, ReadOnlyForUserSecurity(true));
}

}  // namespace tavrin
