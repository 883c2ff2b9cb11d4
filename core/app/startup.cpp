/*
 * Runs the installer process from start to exit. RunInstaller first requires the publisher keys,
 * then takes a named mutex so that only one copy runs; when the mutex already exists it wakes the
 * running copy's window instead. Otherwise it opens the support log and calls RunSteps inside a
 * catch-all. RunSteps fills the shared ProcessFacts from Facts (install state, package base name,
 * channel, parent program, download time), logs and reports them, loads the package and server
 * information, then blocks in the main window's message loop. Whatever RunSteps throws, the quit
 * report is sent, the gateway readers are shut down and the mutex is closed last.
 */
#include "core/app/startup.h"

#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <ctime>
#include <memory>
#include <vector>

#include "core/app/main_window.h"
#include "core/app/process_facts.h"
#include "core/install/install_rules.h"
#include "core/store/app_info.h"
#include "core/store/settings_file.h"
#include "core/support/failure.h"
#include "core/support/file_stream.h"
#include "core/support/file_system.h"
#include "core/support/folders.h"
#include "core/support/process_settings.h"
#include "core/support/scoped_handle.h"
#include "core/support/support_log.h"
#include "core/support/system_info.h"
#include "core/support/text_convert.h"
#include "core/support/text_util.h"
#include "gateway/pkg_info.h"
#include "gateway/server_info.h"
#include "net/download_sources.h"
#include "telemetry/logger_server.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

// The buffer holds 259 characters plus a terminator, and GetClassNameW is given only 259, so the
// last element always stays zero.
constexpr int kClassNameChars = 259;
// OwnPath treats a path of 1023 characters or more as truncated and returns an empty string for
// it.
constexpr DWORD kMaxOwnPathChars = 1023;

struct FindWindowSearch {
  HWND found = nullptr;
};

// This is the EnumWindows callback. Returning FALSE stops the enumeration at the first top-level
// window whose class name matches, and that window is stored in the FindWindowSearch passed
// through param.
BOOL CALLBACK FindMainWindow(HWND window, LPARAM param) {
  wchar_t name[kClassNameChars + 1] = {};
  ::GetClassNameW(window, name, kClassNameChars);
  if (std::wstring(name) == kMainWindowClassName) {
    reinterpret_cast<FindWindowSearch*>(param)->found = window;
    return FALSE;
  }
  return TRUE;
}

// A second copy: bring the first copy's window to the front (when it has one) and end.
void HandOverToRunningCopy() {
  FindWindowSearch search;
  ::EnumWindows(&FindMainWindow, reinterpret_cast<LPARAM>(&search));
  // When no window of that class is found, nothing is posted and this copy just ends.
  if (search.found)
    ::PostMessageW(search.found, WM_SHOW_FRONT, 0, 0);
}

// SetProcessDPIAware is looked up at run time rather than linked, so a user32 without that export
// simply skips the call.
void MakeDpiAware() {
  HMODULE user32 = ::GetModuleHandleW(L"user32");
  if (!user32)
    return;
  using SetProcessDPIAwareFn = BOOL(WINAPI*)();
  if (auto fn = reinterpret_cast<SetProcessDPIAwareFn>(
          reinterpret_cast<void*>(::GetProcAddress(user32, "SetProcessDPIAware")))) {
    fn();
  }
}

// Installed means only that the uninstall key can be opened for reading; none of its values are
// checked. ScopedRegKey closes the key on return.
bool ProductInstalled() {
  ScopedRegKey key;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductUninstallKey, 0, KEY_READ, key.receive()) ==
         ERROR_SUCCESS;
}

std::wstring OwnPath() {
  wchar_t path[kMaxOwnPathChars + 1] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, kMaxOwnPathChars);
  // GetModuleFileNameW returns the buffer size when it truncates, so a length of 1023 or more is
  // rejected just like a failure (0).
  return length == 0 || length >= kMaxOwnPathChars ? std::wstring() : std::wstring(path, length);
}

// The version resource outranks the file name. Base name "setup_U12345678x" yields "12345678" from
// the name, but a ProductVersion whose second piece is in the version table replaces it with that
// table entry.
std::string ChannelOfThisInstaller(const std::string& base_name) {
  std::string channel = ChannelFromBaseName(base_name);
  const std::string by_version =
      ChannelFromProductVersion(WideToUtf8(CAppInfo::Instance().GetFileProductVersion(L"")));
  if (!by_version.empty())
    channel = by_version;
  return channel;
}

// Walks a process snapshot to find this process's own entry and returns the image path of its
// recorded parent. It returns empty when the snapshot fails, the entry is missing or
// GetProcessImagePath fails.
std::wstring ParentProcessPath() {
  ScopedFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot)
    return std::wstring();
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  const DWORD self = ::GetCurrentProcessId();
  for (BOOL ok = ::Process32FirstW(snapshot.get(), &entry); ok;
       ok = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) {
      std::wstring path;
      if (GetProcessImagePath(entry.th32ParentProcessID, &path))
        return path;
      return std::wstring();
    }
  }
  return std::wstring();
}

// Reads facts that RunSteps fills beforehand, so it must run after the download-time and
// parent-program steps.
void StartupReport() {
  const ProcessFacts& facts = Facts();
  ILoggerServer& reporter = LoggerServer();
  reporter.ClearProperties();
  reporter.SetBoolProperty("is_first_install", facts.first_install);
  reporter.SetStringProperty("soft_package_name", facts.package_base_name);
  reporter.SetIntProperty("download_time", facts.download_time);
  reporter.SetStringProperty("parent_app_name", facts.parent_app_name);
  reporter.SetStringProperty("install_type", "安装器");
  reporter.SendEvent("pSoftInstall");
  reporter.SendStartRecord(1, "", "", "");
  reporter.SendRunRecord(4, "0001", "0001", facts.package_base_name, "", {});
}

// Maps OsVersionClass values to the names printed in the support log; any unlisted value prints
// "other".
const char* OsClassName(int os_class) {
  switch (os_class) {
    case kOsWindowsXp: return "Windows XP";
    case kOsVista: return "Windows Vista";
    case kOsWindows7: return "Windows 7";
    case kOsWindows7Sp1: return "Windows 7 SP1";
    case kOsWindows8: return "Windows 8/8.1";
    case kOsWindows10: return "Windows 10 or later";
    default: return "other";
  }
}

// The start-up facts of the support log: what support asks first. Names only, no paths with a
// user's folder in them (the launching program's name is what analytics sends too).
void LogStartupFacts(const std::string& channel) {
  const ProcessFacts& facts = Facts();
  const OsVersionFacts os = ReadOsVersionFacts();
  // wow64 stays FALSE when IsWow64Process fails, so the log then shows no WOW64 note.
  BOOL wow64 = FALSE;
  ::IsWow64Process(::GetCurrentProcess(), &wow64);
  SupportLog("start", "Tavrin Orvik installer %s, file %s, channel %s",
             WideToUtf8(CAppInfo::Instance().GetFileProductVersion(L"")).c_str(),
             facts.package_base_name.empty() ? "(unknown)" : facts.package_base_name.c_str(),
             channel.empty() ? "(none)" : channel.c_str());
  // The process itself is always described as 32-bit; only the bitness of Windows comes from
  // IsWindows64.
  SupportLog("start", "system %s (%u.%u SP%u, kernel %u), %s Windows, 32-bit process%s",
             OsClassName(OsVersionClass()), os.major, os.minor, os.service_pack_major,
             os.kernel_major, IsWindows64() ? "64-bit" : "32-bit", wow64 ? " under WOW64" : "");
  SupportLog("start", "launched by %s; product %s; downloaded %d s before start",
             facts.parent_app_name.empty() ? "(unknown)" : facts.parent_app_name.c_str(),
             facts.first_install ? "not installed" : "installed",
             static_cast<int>(facts.download_time));
}

// Runs on every path through RunInstaller after RunSteps, whether the steps succeeded or threw.
void QuitReport() {
  ILoggerServer& reporter = LoggerServer();
  reporter.SendRunRecord(4, "0001", "0002", "", "", {});
  reporter.ClearProperties();
  reporter.SetStringProperty("event_name", "软件退出");
  reporter.SendEvent("vSoftQuit");
}

// Steps 3 to 18; any failure raised here skips straight to the quit report.
void RunSteps(HINSTANCE instance) {
  ProcessFacts& facts = Facts();
  facts.instance = instance;
  MakeDpiAware();
  // first_install is true exactly when the uninstall key is absent; the log and the start report
  // read it later.
  facts.first_install = !ProductInstalled();

  const std::wstring own_path = OwnPath();
  // For example, own path "C:\Downloads\setup_abc.exe" gives base name "setup_abc". The channel is
  // derived from that name and then stored in the process settings.
  facts.package_base_name = PackageBaseName(WideToUtf8(own_path));
  const std::string channel = ChannelOfThisInstaller(facts.package_base_name);
  WithProcessSettings([&](ProcessSettings& s) { s.channel = channel; });

  // Records the start time as Unix seconds, formatted as text, in the settings file.
  SettingsFile::Instance().Set("begin_timestamp",
                               FormatInt64W(static_cast<int64_t>(std::time(nullptr))));

  facts.parent_app_path = ParentProcessPath();
  if (!facts.parent_app_path.empty()) {
    SettingsFile::Instance().Set("launch_appname", facts.parent_app_path);
    // Only the text after the last backslash goes into parent_app_name; the full path is saved
    // under launch_appname.
    const auto slash = facts.parent_app_path.rfind(L'\\');
    facts.parent_app_name = WideToUtf8(
        slash == std::wstring::npos ? facts.parent_app_path : facts.parent_app_path.substr(slash + 1));
  }

  // The own file stays open (shared) until the window is gone.
  std::unique_ptr<CFileStream> own_file;
  // The stream is created inside the try, so an unreadable own file only costs the download time.
  // own_file then lives until RunSteps returns, which is after the message loop.
  try {
    own_file = std::make_unique<CFileStream>(own_path, kStreamReadShared);
    int64_t created = 0, accessed = 0, written = 0;
    // download_time is the last-write time minus the creation time, narrowed to 32 bits. A write
    // time not later than the creation time leaves the earlier value.
    if (own_file->GetTimes(&created, &accessed, &written) && written > created)
      facts.download_time = static_cast<int32_t>(written - created);
  } catch (const Failure&) {
    facts.download_time = 0;
  }

  // Logging and reporting come before the network steps, so the start facts are recorded even when
  // the package or server information fails.
  LogStartupFacts(channel);
  StartupReport();

  // Winsock version 1.1 is started before the gateway lookups that follow.
  WSADATA wsa;
  ::WSAStartup(MAKEWORD(1, 1), &wsa);
  // Either lookup failing throws Failure, which RunInstaller catches, so the main window is never
  // created.
  if (!GetPkgInfo())
    throw Failure("Get package information error");
  if (!GetServerInfo())
    throw Failure("Get server information error");

  const std::wstring user_data = GetUserDataFolder();
  // The product folder name is appended directly, so this assumes the returned data folder ends
  // with a separator.
  if (!user_data.empty())
    MakeDirectories(user_data + L"tavrinorvik\\");

  // The window lives in this stack frame and is destroyed when RunSteps returns after the loop.
  MainWindow window;
  if (window.window() && ::IsWindow(window.window())) {
    ::ShowWindow(window.window(), SW_SHOWNORMAL);
    ::UpdateWindow(window.window());
  }
  MSG message;
  // GetMessageW returns 0 on WM_QUIT and -1 on error, and either one ends the loop.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  SupportLog("start", "message loop ended");
}

}  // namespace

// A function-local static gives one ProcessFacts per process, created on the first call and shared
// by RunSteps, the reports and the log.
ProcessFacts& Facts() {
  static ProcessFacts facts;
  return facts;
}

int RunInstaller(HINSTANCE instance) {
  // A build whose publisher pin is malformed never runs: it must not fall back to MD5 alone.
  std::vector<PublisherKey> publisher_keys;
  // This check runs before the mutex is taken, so a build with malformed keys exits with 1 without
  // waking or blocking a running copy.
  if (!DeploymentPublisherKeys(&publisher_keys))
    return 1;
  // The mutex is created owned. ERROR_ALREADY_EXISTS means another copy holds the name, so this
  // copy closes its handle, wakes the other copy and returns 0.
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kInstanceMutexName);
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    if (mutex)
      ::CloseHandle(mutex);
    HandOverToRunningCopy();
    return 0;
  }
  // Creates the process settings object before the log and RunSteps use it.
  ProcessSettings::Instance();
  StartSupportLog();
  // Nothing below changes exit_code, so once past the mutex this function returns 0.
  int exit_code = 0;
  try {
    RunSteps(instance);
  } catch (const std::exception& failure) {
    // Every failure of the steps ends here; the quit report still goes out.
    SupportLog("start", "start-up failed: %s", failure.what());
  } catch (...) {
    SupportLog("start", "start-up failed");
  }
  // Runs after both success and failure of the steps.
  QuitReport();
  // A reader still inside a gateway exchange is let go (the process end stops it) rather than
  // holding the instance mutex for a copy started right after this one. It may still take the
  // settings record's lock, so that record then stays until the process ends.
  const bool package_reader_ended = ShutdownPkgInfo();
  const bool welcome_reader_ended = ShutdownServerInfo();
  // Both shutdowns run whatever the first one returns.
  if (package_reader_ended && welcome_reader_ended)
    ProcessSettings::DestroyInstance();
  SupportLog("start", "exit, code %d", exit_code);
  StopSupportLog();
  // The mutex is released only after the log stops, so a copy started meanwhile still finds the
  // name taken.
  if (mutex)
    ::CloseHandle(mutex);
  return exit_code;
}

}  // namespace tavrin
