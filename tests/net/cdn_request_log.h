// The CDN role's request log (<state>/cdn_requests.jsonl): one JSON line per request, written
// when its answer ends. Shared by the tests that count or inspect what the CDN was asked.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin {
namespace testing {

struct CdnRequest {
  std::string server, method, path;
  int64_t first = -1;  // of the Range; -1 without one
  std::string status;
  int64_t body_bytes = 0;
  std::string if_range;  // empty without one
};

// The requests logged in `state_folder` (with its trailing separator) from line `from` on; lines
// that are not JSON are skipped.
inline std::vector<CdnRequest> ReadCdnRequests(const std::wstring& state_folder, size_t from = 0) {
  std::vector<CdnRequest> requests;
  std::ifstream in((state_folder + L"cdn_requests.jsonl").c_str());
  std::string line;
  for (size_t n = 0; std::getline(in, line); ++n) {
    if (n < from)
      continue;
    Json::Value entry;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream text(line);
    if (!Json::parseFromStream(builder, text, &entry, &errors))
      continue;
    CdnRequest r;
    r.server = entry["server"].asString();
    r.method = entry["method"].asString();
    r.path = entry["path"].asString();
    if (entry["range"].isArray())
      r.first = entry["range"][0].asInt64();
    r.status = entry["status"].isNull() ? "" : entry["status"].asString();
    r.body_bytes = entry["body_bytes"].asInt64();
    r.if_range = entry["if_range"].isString() ? entry["if_range"].asString() : "";
    requests.push_back(r);
  }
  return requests;
}

}  // namespace testing
}  // namespace tavrin
