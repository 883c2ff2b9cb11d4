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

constexpr int kClassNameChars = 259;
constexpr DWORD kMaxOwnPathChars = 1023;

struct FindWindowSearch {
  HWND found = nullptr;
};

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
  if (search.found)
    ::PostMessageW(search.found, WM_SHOW_FRONT, 0, 0);
}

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

bool ProductInstalled() {
  ScopedRegKey key;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductUninstallKey, 0, KEY_READ, key.receive()) ==
         ERROR_SUCCESS;
}

std::wstring OwnPath() {
  wchar_t path[kMaxOwnPathChars + 1] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, kMaxOwnPathChars);
  return length == 0 || length >= kMaxOwnPathChars ? std::wstring() : std::wstring(path, length);
}

std::string ChannelOfThisInstaller(const std::string& base_name) {
  std::string channel = ChannelFromBaseName(base_name);
  const std::string by_version =
      ChannelFromProductVersion(WideToUtf8(CAppInfo::Instance().GetFileProductVersion(L"")));
  if (!by_version.empty())
    channel = by_version;
  return channel;
}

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
  facts.first_install = !ProductInstalled();

  const std::wstring own_path = OwnPath();
  facts.package_base_name = PackageBaseName(WideToUtf8(own_path));
  const std::string channel = ChannelOfThisInstaller(facts.package_base_name);
  WithProcessSettings([&](ProcessSettings& s) { s.channel = channel; });

  SettingsFile::Instance().Set("begin_timestamp",
                               FormatInt64W(static_cast<int64_t>(std::time(nullptr))));

  facts.parent_app_path = ParentProcessPath();
  if (!facts.parent_app_path.empty()) {
    SettingsFile::Instance().Set("launch_appname", facts.parent_app_path);
    const auto slash = facts.parent_app_path.rfind(L'\\');
    facts.parent_app_name = WideToUtf8(
        slash == std::wstring::npos ? facts.parent_app_path : facts.parent_app_path.substr(slash + 1));
  }

  // The own file stays open (shared) until the window is gone.
  std::unique_ptr<CFileStream> own_file;
  try {
    own_file = std::make_unique<CFileStream>(own_path, kStreamReadShared);
    int64_t created = 0, accessed = 0, written = 0;
    if (own_file->GetTimes(&created, &accessed, &written) && written > created)
      facts.download_time = static_cast<int32_t>(written - created);
  } catch (const Failure&) {
    facts.download_time = 0;
  }

  StartupReport();

  WSADATA wsa;
  ::WSAStartup(MAKEWORD(1, 1), &wsa);
  if (!GetPkgInfo())
    throw Failure("Get package information error");
  if (!GetServerInfo())
    throw Failure("Get server information error");

  const std::wstring user_data = GetUserDataFolder();
  if (!user_data.empty())
    MakeDirectories(user_data + L"tavrinorvik\\");

  MainWindow window;
  if (window.window() && ::IsWindow(window.window())) {
    ::ShowWindow(window.window(), SW_SHOWNORMAL);
    ::UpdateWindow(window.window());
  }
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace

ProcessFacts& Facts() {
  static ProcessFacts facts;
  return facts;
}

int RunInstaller(HINSTANCE instance) {
  // A build whose publisher pin is malformed never runs: it must not fall back to MD5 alone.
  std::vector<PublisherKey> publisher_keys;
  if (!DeploymentPublisherKeys(&publisher_keys))
    return 1;
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kInstanceMutexName);
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    if (mutex)
      ::CloseHandle(mutex);
    HandOverToRunningCopy();
    return 0;
  }
  ProcessSettings::Instance();
  try {
    RunSteps(instance);
  } catch (...) {
    // Every failure of the steps ends here; the quit report still goes out.
  }
  QuitReport();
  ShutdownPkgInfo();
  ShutdownServerInfo();
  ProcessSettings::DestroyInstance();
  if (mutex)
    ::CloseHandle(mutex);
  return 0;
}

}  // namespace tavrin
