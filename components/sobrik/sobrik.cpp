// Sobrik.dll: ShellExecAsUser(verb, target, parameters, 0, 0) starts `target` (UTF-8) as the
// logged-on, non-elevated user; `parameters` (UTF-8, null or empty for none) follow the quoted
// program on its command line.
//
// An elevated process (the installer asks for administrator rights) opening a program with the
// verb "open" starts it with the token of the shell process (the desktop's Explorer), so the
// program runs as the user without elevation. Anything else that an elevated process opens (a web
// address, a document, another verb) is handed to the desktop's shell itself, which opens it in
// its own process, as the user. Only where neither is possible (no shell, a process that is not
// elevated, a platform without these calls) does a plain ShellExecuteW with the verb, shown
// normally, start it.
//
// Result: kStartedAsShellUser (33) after one of the user's paths; otherwise ShellExecuteW's value
// (above 32 when started, an error code up to 32 when not); 0 for a missing verb or target, a
// text that is not UTF-8 or a failure inside (memory running out).
#include <windows.h>

#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>

#include <cstdint>
#include <string>
#include <vector>

#include "telemetry/zav_api.h"

namespace {

constexpr int32_t kStartedAsShellUser = 33;

std::wstring Utf8ToWide(const char* text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (size <= 1)
    return std::wstring();
  std::wstring out(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &out[0], size);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

bool IsElevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return false;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const BOOL ok =
      ::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
  ::CloseHandle(token);
  return ok && elevation.TokenIsElevated;
}

bool IsProgramFile(const std::wstring& target) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  return target.size() > 4 && ::lstrcmpiW(target.c_str() + target.size() - 4, L".exe") == 0;
}

typedef BOOL(WINAPI* CreateProcessWithTokenW_t)(HANDLE,
                                                DWORD,
                                                LPCWSTR,
                                                LPWSTR,
                                                DWORD,
                                                LPVOID,
                                                LPCWSTR,
                                                LPSTARTUPINFOW,
                                                LPPROCESS_INFORMATION);

// Starts the program with a primary token duplicated from the shell's process.
bool StartAsShellUser(const std::wstring& program, const std::wstring& parameters) {
  auto create = reinterpret_cast<CreateProcessWithTokenW_t>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"advapi32.dll"), "CreateProcessWithTokenW")));
  HWND shell = ::GetShellWindow();
  if (!create || !shell)
    return false;
  DWORD shell_process_id = 0;
  ::GetWindowThreadProcessId(shell, &shell_process_id);
  if (!shell_process_id)
    return false;
  HANDLE shell_process = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, shell_process_id);
  if (!shell_process)
    return false;
  HANDLE shell_token = nullptr;
  HANDLE user_token = nullptr;
  bool started = false;
  if (::OpenProcessToken(shell_process, TOKEN_DUPLICATE, &shell_token) &&
      ::DuplicateTokenEx(shell_token,
                         TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE |
                             TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID,
                         nullptr, SecurityImpersonation, TokenPrimary, &user_token)) {
    // The quoted program is the whole command line: nothing of the path is read as arguments.
    std::wstring command_line = L"\"" + program + L"\"";
    if (!parameters.empty())
      command_line += L" " + parameters;
    std::vector<wchar_t> buffer(command_line.begin(), command_line.end());
    buffer.push_back(L'\0');
    std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (create(user_token, 0, program.c_str(), buffer.data(), 0, nullptr,
               folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
      started = true;
    }
  }
  if (user_token)
    ::CloseHandle(user_token);
  if (shell_token)
    ::CloseHandle(shell_token);
  ::CloseHandle(shell_process);
  return started;
}

// The class and interface identifiers used below, spelled out here: the library of all of them
// would add some 36 KB to this file (and to the installer that carries it).
const GUID kClsidShellWindows = {0x9BA05972, 0xF6A8, 0x11CF,
                                 {0xA4, 0x42, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};
const GUID kIidShellWindows = {0x85CB6900, 0x4D95, 0x11CF,
                               {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
const GUID kIidServiceProvider = {0x6D5140C1, 0x7436, 0x11CE,
                                  {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
const GUID kSidTopLevelBrowser = {0x4C96BE40, 0x915C, 0x11CF,
                                  {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};
const GUID kIidShellBrowser = {0x000214E2, 0x0000, 0x0000,
                               {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kIidDispatch = {0x00020400, 0x0000, 0x0000,
                           {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kIidShellFolderViewDual = {0xE7A1AF80, 0x4D96, 0x11CF,
                                      {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
const GUID kIidShellDispatch2 = {0xA4C6892C, 0x3BA9, 0x11D2,
                                 {0x9D, 0xEA, 0x00, 0xC0, 0x4F, 0xB1, 0x61, 0x62}};

// Releases a COM interface pointer at the end of its scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_)
      p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* get() const { return p_; }
  T** receive() { return &p_; }
  void** receive_void() { return reinterpret_cast<void**>(&p_); }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A BSTR variant (empty when `text` is empty), freed at the end of its scope.
class TextVariant {
 public:
  explicit TextVariant(const std::wstring& text) {
    ::VariantInit(&value_);
    if (!text.empty()) {
      value_.vt = VT_BSTR;
      value_.bstrVal = ::SysAllocString(text.c_str());
    }
  }
  ~TextVariant() { ::VariantClear(&value_); }
  TextVariant(const TextVariant&) = delete;
  TextVariant& operator=(const TextVariant&) = delete;
  const VARIANT& get() const { return value_; }

 private:
  VARIANT value_;
};

// Asks the desktop's shell (Explorer, running as the logged-on user) to open the target: whatever
// handles it starts from Explorer's process, with the user's token.
bool OpenThroughDesktopShell(const std::wstring& verb,
                             const std::wstring& target,
                             const std::wstring& parameters) {
  const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool opened = false;
  {
    ComRef<IShellWindows> windows;
    ComRef<IDispatch> desktop;
    ComRef<IServiceProvider> services;
    ComRef<IShellBrowser> browser;
    ComRef<IShellView> view;
    ComRef<IDispatch> background;
    ComRef<IShellFolderViewDual> folder_view;
    ComRef<IDispatch> application;
    ComRef<IShellDispatch2> shell;
    VARIANT location;
    VARIANT root;
    ::VariantInit(&location);
    ::VariantInit(&root);
    long window = 0;
    if (SUCCEEDED(::CoCreateInstance(kClsidShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                     kIidShellWindows, windows.receive_void())) &&
        windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                              desktop.receive()) == S_OK &&
        desktop &&
        SUCCEEDED(desktop->QueryInterface(kIidServiceProvider, services.receive_void())) &&
        SUCCEEDED(services->QueryService(kSidTopLevelBrowser, kIidShellBrowser,
                                         browser.receive_void())) &&
        SUCCEEDED(browser->QueryActiveShellView(view.receive())) &&
        SUCCEEDED(view->GetItemObject(SVGIO_BACKGROUND, kIidDispatch,
                                      background.receive_void())) &&
        SUCCEEDED(background->QueryInterface(kIidShellFolderViewDual,
                                             folder_view.receive_void())) &&
        SUCCEEDED(folder_view->get_Application(application.receive())) &&
        SUCCEEDED(application->QueryInterface(kIidShellDispatch2, shell.receive_void()))) {
      BSTR file = ::SysAllocString(target.c_str());
      TextVariant arguments(parameters);
      TextVariant folder(L"");
      TextVariant operation(verb);
      VARIANT show;
      ::VariantInit(&show);
      show.vt = VT_I4;
      show.lVal = SW_SHOWNORMAL;
      opened = file && SUCCEEDED(shell->ShellExecute(file, arguments.get(), folder.get(),
                                                     operation.get(), show));
      ::SysFreeString(file);
    }
  }
  if (SUCCEEDED(init))
    ::CoUninitialize();
  return opened;
}

int32_t ShellExecAsUserUnguarded(const char* verb, const char* target, const char* parameters) {
  const std::wstring wide_verb = Utf8ToWide(verb);
  const std::wstring wide_target = Utf8ToWide(target);
  if (wide_verb.empty() || wide_target.empty())
    return 0;
  const std::wstring wide_parameters = parameters && *parameters ? Utf8ToWide(parameters) : L"";
  if (parameters && *parameters && wide_parameters.empty())
    return 0;
  if (IsElevated()) {
    if (::lstrcmpiW(wide_verb.c_str(), L"open") == 0 && IsProgramFile(wide_target) &&
        StartAsShellUser(wide_target, wide_parameters)) {
      return kStartedAsShellUser;
    }
    if (OpenThroughDesktopShell(wide_verb, wide_target, wide_parameters))
      return kStartedAsShellUser;
  }
  const INT_PTR result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, wide_verb.c_str(), wide_target.c_str(),
                      wide_parameters.empty() ? nullptr : wide_parameters.c_str(), nullptr,
                      SW_SHOWNORMAL));
  return static_cast<int32_t>(result);
}

}  // namespace

extern "C" __declspec(dllexport) int32_t ZAVAPI
    ShellExecAsUser(const char* verb, const char* target, const char* parameters, int32_t, int32_t) {
  if (!verb || !*verb || !target || !*target)
    return 0;
  // Runs inside the installer: no exception (memory running out, say) may leave this call.
  try {
    return ShellExecAsUserUnguarded(verb, target, parameters);
  } catch (...) {
    return 0;
  }
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
