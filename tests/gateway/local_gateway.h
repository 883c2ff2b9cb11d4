// The local gateway of the ctest fixture "gateway_services" (services/roles/gateway.py), seen from
// a test under Wine: the scenario file it reads before every request and the record it writes of
// every request, both in its state folder under C:\build.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/win_test_util.h"
#include "gateway/info_state.h"

namespace tavrin::testing {

inline constexpr wchar_t kGatewayStateFolder[] = L"C:\\build\\local-services\\gateway_services\\";
// How long a test waits for something the gateway threads do at once when the gateway answers
// (a generous bound, not a measured time), milliseconds.
inline constexpr DWORD kPatienceMs = 20000;

class LocalGateway {
 public:
  // Starts with the role's start scenario and an empty view of the record.
  LocalGateway() {
    ::DeleteFileW(ScenarioPath().c_str());
    record_start_ = ReadFileBytes(RecordPath()).size();
  }
  ~LocalGateway() { ::DeleteFileW(ScenarioPath().c_str()); }
  LocalGateway(const LocalGateway&) = delete;
  LocalGateway& operator=(const LocalGateway&) = delete;

  // Puts a scenario (a JSON object text) in force for the next request, and starts a new view of
  // the record. The file is replaced in one step so a request never reads half of it.
  void Play(const std::string& scenario) {
    const std::wstring temporary = std::wstring(kGatewayStateFolder) + L"gateway_scenario.tmp";
    ASSERT_TRUE(WriteFileBytes(temporary, scenario)) << LastErrorText();
    ASSERT_WIN32(::MoveFileExW(temporary.c_str(), ScenarioPath().c_str(),
                               MOVEFILE_REPLACE_EXISTING));
    record_start_ = ReadFileBytes(RecordPath()).size();
  }

  // The requests recorded since the last Play (or construction), oldest first.
  std::vector<Json::Value> Requests() const {
    const std::string bytes = ReadFileBytes(RecordPath());
    std::vector<Json::Value> requests;
    size_t at = record_start_;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    while (at < bytes.size()) {
      const size_t end = bytes.find('\n', at);
      if (end == std::string::npos)
        break;  // a line still being written
      Json::Value entry;
      std::string errors;
      if (reader->parse(bytes.data() + at, bytes.data() + end, &entry, &errors))
        requests.push_back(entry);
      else
        ADD_FAILURE() << "unreadable record line: " << bytes.substr(at, end - at);
      at = end + 1;
    }
    return requests;
  }

  // "address answer" of each request since the last Play, e.g. {"127.20.0.1 404", ...}.
  std::vector<std::string> Answers() const {
    std::vector<std::string> answers;
    for (const Json::Value& request : Requests()) {
      const Json::Value& answer = request["answer"];
      answers.push_back(request["address"].asString() + " " +
                        (answer.isString() ? answer.asString()
                                           : std::to_string(answer.asInt())));
    }
    return answers;
  }

 private:
  static std::wstring ScenarioPath() {
    return std::wstring(kGatewayStateFolder) + L"gateway_scenario.json";
  }
  static std::wstring RecordPath() {
    return std::wstring(kGatewayStateFolder) + L"gateway_requests.jsonl";
  }

  size_t record_start_ = 0;
};

// Polls `done` every 5 ms for at most kPatienceMs; whether it came true.
inline bool WaitUntil(const std::function<bool()>& done) {
  const DWORD start = ::GetTickCount();
  while (!done()) {
    if (::GetTickCount() - start > kPatienceMs)
      return false;
    ::Sleep(5);
  }
  return true;
}

// The state once it has left pending (or pending after kPatienceMs).
inline int32_t FinalState(IInfoState& record) {
  WaitUntil([&] { return record.GetState() != kInfoPending; });
  return record.GetState();
}

}  // namespace tavrin::testing
