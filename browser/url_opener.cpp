/*
 * Collects from the system what ChooseBrowser needs, reports the decision, and starts the chosen
 * program. OpenUrlInBrowser reads the default browser from the registry, the installer's own path
 * and file creation time and, when that path lies in a known download folder, that browser's
 * install location. It first chooses without any running processes, and only when that gives the
 * shell does it list running known browsers and choose again. A running browser qualifies when the
 * native process list shows it with its first thread not suspended and its creation time is
 * earlier than the installer file's. The choice goes out as the vOpenUrl event before the program
 * starts.
 */
#include "browser/url_opener.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <vector>

#include "browser/browser_choice.h"
#include "core/support/file_stream.h"
#include "core/support/scoped_handle.h"
#include "core/support/system_info.h"
#include "core/support/text_convert.h"
#include "telemetry/logger_server.h"

namespace tavrin {
namespace {

constexpr ULONG kSystemProcessInformation = 5;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004L);
constexpr ULONG kThreadStateWaiting = 5;
constexpr ULONG kWaitReasonSuspended = 5;
// The first query uses a small buffer; after a length mismatch the buffer grows to the reported
// need plus a margin, since processes can appear between two calls.
constexpr ULONG kFirstQueryBytes = 1000;
constexpr ULONG kQueryGrowthBytes = 4000;

// The layouts the system process information query fills (native pointer size).
struct ThreadInformation {
  LARGE_INTEGER kernel_time, user_time, create_time;
  ULONG wait_time;
  PVOID start_address;
  HANDLE process_id, thread_id;
  LONG priority, base_priority;
  ULONG context_switches;
  ULONG thread_state;
  ULONG wait_reason;
};

// Mirrors one process record of the native list; its thread records start right after it, which is
// where IsListedAndNotSuspended reads the first one.
struct ProcessInformation {
  ULONG next_entry_offset;
  ULONG number_of_threads;
  LARGE_INTEGER reserved[3];
  LARGE_INTEGER create_time, user_time, kernel_time;
  USHORT name_length, name_maximum_length;
  PWSTR name_buffer;
  LONG base_priority;
  HANDLE process_id;
  HANDLE parent_process_id;
  ULONG handle_count, session_id;
  ULONG_PTR unique_process_key;
  SIZE_T peak_virtual_size, virtual_size;
  ULONG page_fault_count;
  SIZE_T peak_working_set_size, working_set_size, quota_peak_paged_pool_usage,
      quota_paged_pool_usage, quota_peak_non_paged_pool_usage, quota_non_paged_pool_usage,
      pagefile_usage, peak_pagefile_usage, private_page_count;
  LARGE_INTEGER read_operation_count, write_operation_count, other_operation_count,
      read_transfer_count, write_transfer_count, other_transfer_count;
  // ThreadInformation threads[number_of_threads] follows.
};

using NtQuerySystemInformationFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

// The function is looked up in the already loaded ntdll, and the query is repeated until the
// buffer is large enough. An empty result means the list is unavailable.
std::vector<BYTE> QueryProcessInformation() {
  HMODULE ntdll = ::GetModuleHandleW(L"NtDll.dll");
  auto query = ntdll ? reinterpret_cast<NtQuerySystemInformationFn>(reinterpret_cast<void*>(
                           ::GetProcAddress(ntdll, "NtQuerySystemInformation")))
                     : nullptr;
  std::vector<BYTE> buffer;
  if (!query)
    return buffer;
  buffer.resize(kFirstQueryBytes);
  for (;;) {
    ULONG needed = 0;
    const LONG status = query(kSystemProcessInformation, buffer.data(),
                              static_cast<ULONG>(buffer.size()), &needed);
    if (status == kStatusInfoLengthMismatch) {
      buffer.assign(needed + kQueryGrowthBytes, 0);
      continue;
    }
    // Any other negative status empties the buffer, which makes every process count as unlisted
    // and therefore not qualifying.
    if (status < 0)
      buffer.clear();
    return buffer;
  }
}

// Whether the process appears in the system information and its first thread is not suspended.
bool IsListedAndNotSuspended(const std::vector<BYTE>& info, DWORD process_id) {
  size_t offset = 0;
  // Records are chained by next_entry_offset, and a zero offset ends the chain; the size test
  // keeps each record inside the buffer.
  while (!info.empty() && offset + sizeof(ProcessInformation) <= info.size()) {
    const auto* process = reinterpret_cast<const ProcessInformation*>(info.data() + offset);
    if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(process->process_id)) == process_id) {
      // A process with no thread records, or with its first record cut off by the buffer end,
      // counts as not suspended.
      if (process->number_of_threads == 0)
        return true;
      const size_t thread_offset = offset + sizeof(ProcessInformation);
      if (thread_offset + sizeof(ThreadInformation) > info.size())
        return true;
      const auto* thread = reinterpret_cast<const ThreadInformation*>(info.data() + thread_offset);
      // Only the first thread is checked: it is suspended when it waits in the waiting state for
      // the suspended reason.
      return !(thread->thread_state == kThreadStateWaiting &&
               thread->wait_reason == kWaitReasonSuspended);
    }
    if (process->next_entry_offset == 0)
      break;
    offset += process->next_entry_offset;
  }
  return false;
}

// Creation time of a process in Unix seconds; false when it cannot be read.
bool ProcessCreationSeconds(DWORD process_id, int64_t* seconds) {
  ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process_id));
  // Falls back to the limited query right when the full one cannot be opened; either right allows
  // GetProcessTimes.
  if (!process)
    process.reset(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  FILETIME created, exited, kernel, user;
  if (!process || !::GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
    return false;
  *seconds = FileTimeToUnixSeconds(created);
  return true;
}

std::wstring OwnImagePath() {
  std::wstring path;
  GetProcessImagePath(::GetCurrentProcessId(), &path);
  return path;
}

// Creation time of the installer's own file, Unix seconds (0 when unreadable).
int64_t OwnFileCreationSeconds() {
  // The buffer is one wider than the size passed, so the path is always terminated.
  wchar_t own[MAX_PATH + 1] = {};
  if (::GetModuleFileNameW(nullptr, own, MAX_PATH) == 0)
    return 0;
  // Any exception from opening the file or reading its times gives 0, and with 0 no process
  // created after 1970 passes the created < installer_created test.
  try {
    CFileStream file(own, kStreamReadShared);
    int64_t created = 0, accessed = 0, written = 0;
    if (file.GetTimes(&created, &accessed, &written))
      return created;
  } catch (...) {
  }
  return 0;
}

std::vector<RunningProcess> RunningBrowsers(int64_t installer_created) {
  struct Entry {
    DWORD id;
    std::wstring name;
  };
  std::vector<Entry> entries;
  ScopedFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot)
    return {};
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = ::Process32FirstW(snapshot.get(), &entry); ok;
       ok = ::Process32NextW(snapshot.get(), &entry)) {
    // Only known browser names are kept, so the later per-process queries touch few processes.
    if (IsKnownBrowser(entry.szExeFile))
      entries.push_back({entry.th32ProcessID, entry.szExeFile});
  }
  // Sorting by id gives ChooseBrowser its process-id order, so the earliest id wins within a rank.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
  const std::vector<BYTE> info = QueryProcessInformation();
  std::vector<RunningProcess> running;
  for (const auto& e : entries) {
    RunningProcess process;
    process.file_name = e.name;
    GetProcessImagePath(e.id, &process.image_path);
    int64_t created = 0;
    // The && order skips the creation-time query for processes that are unlisted or suspended.
    process.qualifies = IsListedAndNotSuspended(info, e.id) &&
                        ProcessCreationSeconds(e.id, &created) && created < installer_created;
    running.push_back(process);
  }
  return running;
}

}  // namespace

// On XP the htmlfile open command is read; on later systems the user's http ProgId is read, then
// its open command. An empty ProgId leaves the command empty.
std::wstring GetDefaultBrowserPath() {
  const bool view64 = IsWindows64();
  std::wstring command;
  if (OsVersionClass() == kOsWindowsXp) {
    command = ReadRegistryString(HKEY_CLASSES_ROOT, L"htmlfile\\shell\\open\\command", L"", view64);
  } else {
    const std::wstring prog_id = ReadRegistryString(
        HKEY_CURRENT_USER,
        L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
        L"ProgId", view64);
    if (!prog_id.empty())
      command = ReadRegistryString(HKEY_CLASSES_ROOT, prog_id + L"\\shell\\open\\command", L"", view64);
  }
  return ProgramOfCommand(command);
}

namespace {

// The installer runs elevated; the browser must not. It goes through the run-as-user library,
// as the installed product does; the plain shell open is only for when that library is missing
// (it then reports 0). A start the library refused is not repeated with the installer's token.
void StartAsLoggedOnUser(ILoggerServer& reporter,
                         const std::wstring& program,
                         const std::wstring& parameters) {
  const std::string program_text = WideToUtf8(program);
  if (!program_text.empty() &&
      reporter.RunAsUserWithParameters("open", program_text, WideToUtf8(parameters)) != 0) {
    return;
  }
  ::ShellExecuteW(nullptr, L"open", program.c_str(),
                  parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

}  // namespace

int32_t OpenUrlInBrowser(const std::wstring& starting_process_path, const std::wstring& url) {
  try {
    BrowserChoiceInput input;
    input.starting_path = starting_process_path;
    input.default_browser = GetDefaultBrowserPath();
    input.url = url;
    const int64_t installer_created = OwnFileCreationSeconds();
    input.own_path = OwnImagePath();
    if (const DownloadFolderBrowser* folder = DownloadFolderOf(input.own_path)) {
      std::wstring location;
      if (FindAppInstallLocation(folder->uninstall_entry, &location))
        input.download_browser_folder = location;
    }
    // The scan of running browsers is only needed when the earlier rules chose nothing.
    BrowserChoice choice = ChooseBrowser(input);
    if (choice.kind == kLaunchShell) {
      input.running = RunningBrowsers(installer_created);
      choice = ChooseBrowser(input);
    }
    // Clearing first keeps properties set earlier from riding along with this event.
    ILoggerServer& reporter = LoggerServer();
    reporter.ClearProperties();
    reporter.SetIntProperty("launch_app_type", choice.kind);
    reporter.SetIntProperty("browser_num", choice.browser_count);
    reporter.SetStringProperty("browser_name", choice.browser_names);
    reporter.SendEvent("vOpenUrl");
    StartAsLoggedOnUser(reporter, choice.program, choice.parameters);
    // The kind is returned whether or not the start succeeded, since neither start path reports
    // back here.
    return choice.kind;
  } catch (...) {
    // An exception anywhere above ends the call before the report and the start.
    return -1;
  }
}

}  // namespace tavrin
