/*
 * Chooses the install folder. An existing installation's folder is kept when the rules allow it.
 * Otherwise a program-files folder with enough free space is used, then the roomiest drive, and
 * when no drive has room the code sends a report, shows a message box and throws.
 */
#include "core/install/install_location.h"

#include <shlobj.h>

#include "core/install/install_rules.h"
#include "core/support/failure.h"
#include "core/support/file_system.h"
#include "core/support/folders.h"
#include "core/support/system_info.h"
#include "core/support/text_util.h"
#include "telemetry/logger_server.h"

namespace tavrin {
namespace {

constexpr UINT kMaxWindowsFolderChars = 260;

// Equal free space is not enough; it must be strictly greater than required_bytes.
bool HasRoom(const std::wstring& folder, int64_t required_bytes) {
  return GetFreeSpace(folder) > required_bytes;
}

std::wstring PlatformProgramFiles() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path)))
    return std::wstring();
  return path;
}

}  // namespace

std::wstring ProgramFiles64() {
  wchar_t windows[kMaxWindowsFolderChars + 1] = {};
  // GetWindowsDirectoryW returns the needed size when the buffer is too small, so a length above
  // 260 means there is no usable path. A length under 4 rules out anything shorter than a drive,
  // colon, backslash and one character.
  const UINT length = ::GetWindowsDirectoryW(windows, kMaxWindowsFolderChars);
  if (length < 4 || length > kMaxWindowsFolderChars)
    return std::wstring();
  const wchar_t drive = windows[0];
  const bool letter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
  if (!letter || windows[1] != L':')
    return std::wstring();
  // Under WOW64 the shell gives a 32-bit process the x86 folder, so the 64-bit path is built from
  // the drive letter instead: "C:\Windows" gives "C:\Program Files".
  return std::wstring(windows, 2) + L"\\Program Files";
}

std::wstring DefaultInstallRoot(int64_t required_bytes) {
  const std::wstring candidate = IsWindows64() ? ProgramFiles64() : PlatformProgramFiles();
  if (!candidate.empty() && HasRoom(candidate, required_bytes))
    return candidate;
  const std::wstring roomiest = FindRoomiestRoot();
  if (!roomiest.empty() && HasRoom(roomiest, required_bytes))
    return roomiest;
  ILoggerServer& reporter = LoggerServer();
  reporter.ClearProperties();
  reporter.SetStringProperty("error_status", "最大磁盘空间不足");
  reporter.SendEvent("vInstallPathError");
  return std::wstring();
}

std::wstring InitialInstallPath(const std::wstring& installed_app_path, int64_t required_bytes,
                                HWND owner) {
  // An existing folder is kept without any free-space check.
  if (!installed_app_path.empty() && KeepsInstalledFolder(installed_app_path, IsWindows64()))
    return FolderOfPath(installed_app_path);
  const std::wstring root = DefaultInstallRoot(required_bytes);
  if (root.empty()) {
    ::MessageBoxW(owner, L"磁盘空间不足，无法创建软件缓存", L"错误", MB_OK);
    throw Failure("Get DefaultPath error");
  }
  // A root with or without a trailing backslash, such as "D:\" or "C:\Program Files", gets exactly
  // one separator before "Tavrin".
  return EnsureTrailingSeparator(EnsureTrailingSeparator(root) + L"Tavrin") + L"tavrinorvik";
}

}  // namespace tavrin
