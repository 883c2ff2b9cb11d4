// The demo package installer: installs the Tavrin Orvik program (carried as resource 101) into
// /DIR, writes the product's uninstall entry and returns 0 on success.
//
// For the tests it appends its command line to C:\tavrin-demo\setup-log.txt, and when the file
// C:\tavrin-demo\setup-fail-once exists it deletes it and fails with the exit code written in it
// (3 when it holds none) without installing anything.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "demo/setup/setup_options.h"

namespace {

constexpr wchar_t kLogFolder[] = L"C:\\tavrin-demo";
// The uninstall entry lives under HKEY_LOCAL_MACHINE, so writing it needs an account with access
// there.
constexpr wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"{5C3F0E21-9A7B-4D62-B1E8-3A7C9D04F6B1}_is1";
constexpr int kProductResource = 101;
// Exit codes: 2 for a missing /DIR or an unknown argument, 3 for a fail-once marker holding no
// code, 4 for a failure while installing.
constexpr int kExitBadArguments = 2;
constexpr int kExitFailOnce = 3;
constexpr int kExitInstallFailed = 4;

// Converts in two passes: the first call measures the UTF-8 length, the second fills a string of
// that size. Empty input returns before either call.
std::string ToUtf8(const std::wstring& text) {
  if (text.empty())
    return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
  return out;
}

void AppendLog(const std::wstring& line) {
  ::CreateDirectoryW(kLogFolder, nullptr);
  const std::wstring path = std::wstring(kLogFolder) + L"\\setup-log.txt";
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  const std::string bytes = ToUtf8(line) + "\n";
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

// The exit code asked for by the fail-once marker, or 0 when there is none.
int TakeFailOnceMarker() {
  // Reads at most 31 bytes, so the last zero of `text` stays and atoi sees a terminated string.
  // The marker is deleted once it has been opened, so only one run fails. Example: a marker
  // holding "7" gives 7; one that is empty or holds "abc" makes atoi return 0, so 3 is used.
  const std::wstring marker = std::wstring(kLogFolder) + L"\\setup-fail-once";
  HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 0;
  char text[32] = {};
  DWORD read = 0;
  ::ReadFile(file, text, sizeof(text) - 1, &read, nullptr);
  ::CloseHandle(file);
  ::DeleteFileW(marker.c_str());
  const int code = std::atoi(text);
  return code != 0 ? code : kExitFailOnce;
}

// Copies the RCDATA resource 101 of this executable to `target`, replacing any existing file.
// Succeeds only when every byte was written.
bool WriteProgram(const std::wstring& target) {
  HRSRC resource = ::FindResourceW(nullptr, MAKEINTRESOURCEW(kProductResource), RT_RCDATA);
  HGLOBAL loaded = resource ? ::LoadResource(nullptr, resource) : nullptr;
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  const DWORD size = resource ? ::SizeofResource(nullptr, resource) : 0;
  if (!bytes || size == 0)
    return false;
  HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes, size, &written, nullptr);
  ::CloseHandle(file);
  return ok && written == size;
}

bool SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  // The byte count includes the terminating null: "Tavrin" has 6 characters, so 7 × 2 = 14 bytes
  // are stored.
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Gives an empty text on any failure, which is then stored as an empty DisplayVersion.
std::wstring ProductVersion() {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(self, &ignored);
  if (size == 0)
    return std::wstring();
  std::vector<BYTE> info(size);
  wchar_t* text = nullptr;
  UINT length = 0;
  if (!::GetFileVersionInfoW(self, 0, size, info.data()) ||
      !::VerQueryValueW(info.data(), L"\\StringFileInfo\\080404b0\\ProductVersion",
                        reinterpret_cast<void**>(&text), &length) || !text) {
    return std::wstring();
  }
  return text;
}

bool WriteUninstallEntry(const std::wstring& folder, const std::wstring& program,
                         const tavrin::demo::SetupOptions& options) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // Each value is written only while all earlier ones succeeded. After the first failure the rest
  // are skipped, but the key and the values written so far stay. The key is closed either way.
  bool ok = SetString(key, L"DisplayName", L"Tavrin Orvik");
  ok = ok && SetString(key, L"DisplayIcon", program);
  ok = ok && SetString(key, L"DisplayVersion", ProductVersion());
  ok = ok && SetString(key, L"InstallLocation", folder + L"\\");
  ok = ok && SetString(key, L"Publisher", L"Tavrin");
  ok = ok && SetString(key, L"UninstallString", L"\"" + folder + L"\\unins000.exe\"");
  // "0" when -noexperience was given, else "1".
  ok = ok && SetString(key, L"ExperiencePlan", options.no_experience ? L"0" : L"1");
  ::RegCloseKey(key);
  return ok;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The raw command line is logged before parsing and before the marker test, so failing runs are
  // recorded too.
  AppendLog(::GetCommandLineW());
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::wstring> args;
  // Starts at 1 to skip argv[0], the program's own path.
  for (int i = 1; argv && i < argc; ++i)
    args.emplace_back(argv[i]);
  if (argv)
    ::LocalFree(argv);
  const tavrin::demo::SetupOptions options = tavrin::demo::ParseSetupOptions(args);

  // The marker is tested before the arguments are checked. A run with a marker fails with the
  // marker's code even when its arguments are bad, and installs nothing.
  if (const int code = TakeFailOnceMarker())
    return code;
  if (options.directory.empty() || !options.unknown.empty())
    return kExitBadArguments;
  // SHCreateDirectoryExW makes every missing folder of the path.
  const int made = ::SHCreateDirectoryExW(nullptr, options.directory.c_str(), nullptr);
  // A folder that already exists is accepted, so installing again into the same folder proceeds.
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS)
    return kExitInstallFailed;
  const std::wstring program = options.directory + L"\\tavrinorvik.exe";
  if (!WriteProgram(program) || !WriteUninstallEntry(options.directory, program, options))
    return kExitInstallFailed;
  // The box blocks until it is closed, so a run without /SILENT or /VERYSILENT returns its exit
  // code only after the user presses OK.
  if (!options.silent && !options.very_silent)
    ::MessageBoxW(nullptr, L"Tavrin Orvik 已安装。", L"Tavrin Orvik", MB_OK);
  return 0;
}
