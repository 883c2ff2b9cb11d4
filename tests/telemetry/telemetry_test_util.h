// Helpers of the telemetry tests under Wine: programs of the build, the archive modules, and what
// the collector of the local services stored (fixture telemetry_services, state folder
// C:\build\local-services\telemetry_services\).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/support/text_convert.h"
#include "core/support/text_util.h"
#include "telemetry/event_catalogue.h"
#include "tests/common/win_test_util.h"

namespace tavrin::testing {

inline const wchar_t kServicesState[] = L"C:\\build\\local-services\\telemetry_services\\";

// The folder of the running test program (C:\build\bin\), where the helper programs are.
inline std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// A resource-only module of the build holding an archive as resource 105 (see CMakeLists.txt).
inline HMODULE ArchiveModule(const std::wstring& name) {
  return ::LoadLibraryExW((ProgramFolder() + name + L".dll").c_str(), nullptr,
                          LOAD_LIBRARY_AS_DATAFILE);
}

// A text no other test run uses, for finding one's own records among the collector's.
inline std::string UniqueTag(const std::string& what) {
  static int counter = 0;
  return what + "-" + FormatInt64(::GetCurrentProcessId()) + "-" + FormatInt64(::GetTickCount()) +
         "-" + FormatInt64(++counter);
}

struct ProgramRun {
  bool started = false;
  bool ended = false;
  DWORD exit_code = 0;
  std::string output;  // standard output and error
};

// Runs a program of the build with `arguments`, waiting at most `timeout_ms`.
inline ProgramRun RunProgram(const std::wstring& program,
                             const std::wstring& arguments,
                             DWORD timeout_ms) {
  ProgramRun run;
  TempFolder folder;
  const std::wstring output_path = folder / L"output.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE output =
      ::CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::wstring command_line = L"\"" + ProgramFolder() + program + L"\" " + arguments;
  std::vector<wchar_t> buffer(command_line.begin(), command_line.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  run.started = ::CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &process) != FALSE;
  ::CloseHandle(output);
  if (!run.started)
    return run;
  run.ended = ::WaitForSingleObject(process.hProcess, timeout_ms) == WAIT_OBJECT_0;
  if (!run.ended)
    ::TerminateProcess(process.hProcess, 1);
  ::GetExitCodeProcess(process.hProcess, &run.exit_code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Console output has CRLF line ends.
  for (char c : ReadFileBytes(output_path)) {
    if (c != '\r')
      run.output += c;
  }
  return run;
}

// One record the collector stored.
struct Collected {
  std::string id;
  std::string session;
  std::string signature;    // the collector's check of the batch: "valid", "invalid", "missing"
  Json::Value record;       // the record object as delivered
  RecordedRecord parsed;    // the same, read by the catalogue's reader
  std::string parse_error;  // non-empty when the reader refused it
};

inline std::vector<Collected> ReadCollected() {
  std::vector<Collected> all;
  const std::string content =
      ReadFileBytes(std::wstring(kServicesState) + L"collector_records.jsonl");
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos)
      break;  // a line still being written
    const std::string line = content.substr(start, end - start);
    start = end + 1;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string error;
    if (!reader->parse(line.data(), line.data() + line.size(), &root, &error) || !root.isObject())
      continue;
    Collected item;
    item.id = root["id"].asString();
    item.record = root["record"];
    item.session = item.record["session"].asString();
    item.signature = root["signature"].asString();
    if (!ParseRecordedRecord(line, &item.parsed, &item.parse_error) && item.parse_error.empty())
      item.parse_error = "unreadable";
    all.push_back(std::move(item));
  }
  return all;
}

// The string value of an event property of a collected record; empty when it has none.
inline std::string StringProperty(const Collected& item, const std::string& key) {
  for (const auto& p : item.parsed.properties) {
    if (p.key == key && p.kind == PropertyKind::kString)
      return p.text;
  }
  return std::string();
}

// The records of the session that sent an event whose string property `key` is `tag`.
inline std::vector<Collected> SessionOf(const std::vector<Collected>& all,
                                        const std::string& key,
                                        const std::string& tag) {
  std::string session;
  for (const auto& item : all) {
    if (StringProperty(item, key) == tag)
      session = item.session;
  }
  std::vector<Collected> records;
  if (session.empty())
    return records;
  for (const auto& item : all) {
    if (item.session == session)
      records.push_back(item);
  }
  return records;
}

// Polls the collector's records until `done` holds or `timeout_ms` passes; the last records read.
inline std::vector<Collected> WaitForCollected(
    const std::function<bool(const std::vector<Collected>&)>& done,
    DWORD timeout_ms) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    std::vector<Collected> all = ReadCollected();
    if (done(all) || ::GetTickCount() - start >= timeout_ms)
      return all;
    ::Sleep(50);
  }
}

// Replaces the collector's scenario (empty: back to the start scenario) and waits until the
// collector listens (or not) accordingly.
inline bool SetCollectorScenario(const std::string& json, bool expect_listening) {
  const std::wstring path = std::wstring(kServicesState) + L"collector_scenario.json";
  if (json.empty()) {
    ::DeleteFileW(path.c_str());
  } else {
    const std::wstring temporary = path + L".tmp";
    if (!WriteFileBytes(temporary, json) ||
        !::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
      return false;
  }
  const std::string wanted = expect_listening ? "\"listening\": true" : "\"listening\": false";
  for (int i = 0; i < 200; ++i) {
    if (ReadFileBytes(std::wstring(kServicesState) + L"collector_state.json").find(wanted) !=
        std::string::npos)
      return true;
    ::Sleep(50);
  }
  return false;
}

}  // namespace tavrin::testing
