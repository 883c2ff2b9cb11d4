// The default install folder and the folder an existing installation is kept in.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tavrin {

// The drive of the Windows folder followed by "\Program Files"; empty when the Windows folder is
// shorter than four characters or does not start with a drive letter and ":".
std::wstring ProgramFiles64();

// The program-files folder on the drive with room: the 64-bit one on 64-bit Windows, the
// platform's on 32-bit Windows; else the roomiest writable drive. Room means free space strictly
// greater than `required_bytes`. Empty (after reporting "vInstallPathError" with "最大磁盘空间不足")
// when no drive has room.
std::wstring DefaultInstallRoot(int64_t required_bytes);

// The install folder at start: the folder of an existing installation (unless it lies under
// "Program Files (x86)" on 64-bit Windows), else DefaultInstallRoot + "Tavrin\tavrinorvik". When no
// drive has room, shows "磁盘空间不足，无法创建软件缓存" owned by `owner` and raises
// Failure("Get DefaultPath error").
std::wstring InitialInstallPath(const std::wstring& installed_app_path, int64_t required_bytes,
                                HWND owner);

}  // namespace tavrin
