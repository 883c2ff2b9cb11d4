#include "core/support/folders.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <ctime>
#include <vector>

#include "core/support/file_system.h"
#include "core/support/scoped_handle.h"
#include "core/support/text_util.h"
#include "core/support/xmutex.h"

namespace tavrin {
namespace {

// Guards the user data folder cache.
CXMutex& UserDataLock() {
  static CXMutex lock;
  return lock;
}

// All mount paths of one volume; the list is read completely whatever its length.
std::vector<std::wstring> MountPathsOf(const std::wstring& volume) {
  std::vector<std::wstring> paths;
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD needed = 0;
  while (!::GetVolumePathNamesForVolumeNameW(volume.c_str(), buffer.data(),
                                             static_cast<DWORD>(buffer.size()), &needed)) {
    if (::GetLastError() != ERROR_MORE_DATA || needed <= buffer.size())
      return paths;
    buffer.resize(needed);
  }
  // A list of zero-terminated texts, ended by an empty one.
  for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1)
    paths.emplace_back(p);
  return paths;
}

std::vector<std::wstring> AllMountPaths() {
  std::vector<std::wstring> all;
  wchar_t name[MAX_PATH + 1] = {};
  ScopedVolumeFindHandle find(::FindFirstVolumeW(name, MAX_PATH));
  if (!find)
    return all;
  do {
    const std::wstring volume = name;
    if (volume.size() > 4 && volume.compare(0, 4, L"\\\\?\\") == 0 && volume.back() == L'\\') {
      for (auto& path : MountPathsOf(volume))
        all.push_back(std::move(path));
    }
  } while (::FindNextVolumeW(find.get(), name, MAX_PATH));
  return all;
}

// The current user's SID as text ("S-1-5-21-..."); empty when the token cannot be read.
std::wstring CurrentUserSid() {
  ScopedHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.receive()))
    return std::wstring();
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0)
    return std::wstring();
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return std::wstring();
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return std::wstring();
  std::wstring sid = text;
  ::LocalFree(text);
  return sid;
}

}  // namespace

std::wstring PrivateFolderSecurity() {
  const std::wstring user = CurrentUserSid();
  if (user.empty())
    return std::wstring();
  // Protected (nothing inherited from the drive root, which lets any user add entries): full
  // control for SYSTEM, the Administrators and the current user, inherited by everything inside.
  return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + L")";
}

bool CreatePrivateFolder(const std::wstring& path) {
  const std::wstring sddl = PrivateFolderSecurity();
  if (path.empty() || sddl.empty())
    return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor;
  // Only a folder made here now counts: one that was already there is someone else's, with their
  // access list.
  const bool created = ::CreateDirectoryW(path.c_str(), &attributes) != FALSE;
  ::LocalFree(descriptor);
  return created;
}

namespace {

std::wstring MakeWorkFolder() {
  const std::wstring root = FindRoomiestRoot();
  if (root.empty())
    return std::wstring();
  // Start time first as before; the process id keeps two copies started in the same second
  // from sharing (and deleting) one folder.
  const std::wstring folder = EnsureTrailingSeparator(root) + L"TavrinPkg_" +
                              FormatInt64W(static_cast<int64_t>(std::time(nullptr))) + L"_" +
                              FormatInt64W(static_cast<int64_t>(::GetCurrentProcessId()));
  // The parents exist (a drive root or the user data folder); the folder itself gets its own
  // access list.
  if (!CreatePrivateFolder(folder))
    return std::wstring();
  return EnsureTrailingSeparator(folder);
}

// Made before the entry point, deleted after it returns.
class WorkFolderOwner {
 public:
  WorkFolderOwner() : folder_(MakeWorkFolder()) {}
  ~WorkFolderOwner() {
    if (!folder_.empty())
      DeleteTree(folder_.substr(0, folder_.size() - 1));
  }
  const std::wstring& folder() const { return folder_; }

 private:
  std::wstring folder_;
};

WorkFolderOwner g_work_folder;

}  // namespace

std::wstring GetUserDataFolder() {
  static std::wstring cached;
  CXMutexLock hold(UserDataLock());
  if (!cached.empty())
    return cached;
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) ||
      path[0] == L'\0') {
    return std::wstring();
  }
  cached = EnsureTrailingSeparator(path) + L"TavrinPkg\\";
  if (!DirectoryExists(cached))
    MakeDirectories(cached);
  return cached;
}

std::wstring GetWorkFolder() {
  return g_work_folder.folder();
}

std::wstring FindRoomiestRoot() {
  std::wstring answer;
  int64_t best = 0;
  for (const auto& path : AllMountPaths()) {
    const int64_t free = GetFreeSpace(path);
    if (free <= best)
      continue;
    const std::wstring probe = EnsureTrailingSeparator(path) + L"TavrinPkg";
    // A folder of that name that was already there is someone's: it proves nothing about
    // writing and is never deleted.
    const bool existed = DirectoryExists(probe);
    if (!existed && MakeDirectories(probe)) {
      answer = path;
      best = free;
      DeleteTree(probe);
    }
  }
  if (!answer.empty())
    return answer;
  answer = GetUserDataFolder();
  if (!answer.empty())
    return answer;
  wchar_t windows[MAX_PATH + 1] = {};
  const UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length > MAX_PATH)
    return std::wstring();
  const auto pieces = SplitAny(std::wstring(windows), L"\\");
  return pieces.empty() ? std::wstring() : pieces[0] + L"\\";
}

}  // namespace tavrin
