/*
 * Checks records captured from the reporter against a fixed catalogue of event variants, click
 * windows and run records, and explains each verdict in one line. ParseRecordedRecord turns one
 * JSON record into a RecordedRecord, and CheckRecord sends it by type to CheckEvent, CheckClick or
 * CheckRunRecord. Each checker walks the catalogue in order and returns the first match, or the
 * reasons every candidate failed. The three catalogues are built once, on first use, in
 * function-local statics, and CatalogueAsJson writes them out with the same kind names the parser
 * reads.
 */
#include "telemetry/event_catalogue.h"

#include <json/json.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace tavrin {
namespace {

// Kept as int64_t so they compare with the int64 values of properties and JSON field ids without
// narrowing; they bound the open ranges and the accepted field ids.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

PropertySpec Str(const char* key) {
  return {key, PropertyKind::kString, {}};
}
// The recorded text must equal one of `texts` byte for byte, so the UTF-8 texts below must match
// exactly, with no case or space folding.
PropertySpec StrOneOf(const char* key, std::vector<std::string> texts) {
  ValueRule rule;
  rule.type = ValueRule::Type::kOneOf;
  rule.texts = std::move(texts);
  return {key, PropertyKind::kString, rule};
}
// Checked by IsUnsignedDecimal32, as for the package installer's exit code.
PropertySpec StrUnsignedDecimal(const char* key) {
  ValueRule rule;
  rule.type = ValueRule::Type::kUnsignedDecimal;
  return {key, PropertyKind::kString, rule};
}
PropertySpec Bool(const char* key) {
  return {key, PropertyKind::kBool, {}};
}
// Both ends are inclusive; min == max pins a single value, as download_time -1 for the failed and
// local-file download results.
PropertySpec IntRange(const char* key, int64_t min, int64_t max) {
  ValueRule rule;
  rule.type = ValueRule::Type::kIntRange;
  rule.min = min;
  rule.max = max;
  return {key, PropertyKind::kInt, rule};
}

// "安装器": the installer type of the start and result events.
const char kInstallType[] = "安装器";

// One name may appear as several variants (vSoftQuit, vInstallPathError, vInstallPage ...), each
// with its own properties and allowed texts. CheckEvent accepts a record that matches any variant
// of its name, and the second text of each entry is the "when" shown in its verdicts.
std::vector<EventSpec> BuildEvents() {
  std::vector<EventSpec> events = {
      // Start-up and exit.
      {"pSoftInstall",
       "start-up, before the windows are created",
       {Bool("is_first_install"), Str("soft_package_name"), IntRange("download_time", 0, kInt32Max),
        Str("parent_app_name"), StrOneOf("install_type", {kInstallType})}},
      {"vSoftQuit",
       "normal exit, after the main window is gone",
       {StrOneOf("event_name", {"软件退出"})}},
      // Crash callback of the analytics library.
      {"vSoftDump", "crash dump written", {}},
      {"vSoftQuit", "crash, right after vSoftDump", {StrOneOf("event_name", {"软件崩溃"})}},
      // Main window controller.
      {"vReInstall", "main window creation, installed product at least as new", {}},
      {"vJoinPlan", "every step to the progress page", {Bool("choose_join_plan")}},
      {"vInstallPathError",
       "too little free space on the install path's drive",
       {StrOneOf("error_status", {"磁盘空间不足"})}},
      {"vInstallPathError",
       "no drive has room for the default install folder",
       {StrOneOf("error_status", {"最大磁盘空间不足"})}},
      {"pSoftInstallResult",
       "the package installer finished successfully",
       {Bool("is_first_install"), Bool("is_reinstall"), StrOneOf("install_status", {"安装成功"}),
        Str("soft_package_name"), StrOneOf("install_type", {kInstallType})}},
      // Pages and dialogs.
      {"vInstallPage",
       "start page built",
       {Bool("is_reinstall"), StrOneOf("windows_name", {"立即安装"})}},
      {"vInstallPage",
       "custom-install page built",
       {Bool("is_reinstall"), StrOneOf("windows_name", {"自定义安装"})}},
      {"vInstallPage",
       "reinstall reminder built",
       {Bool("is_reinstall"), StrOneOf("windows_name", {"覆盖安装"})}},
      {"pConfirmInstall",
       "start page install button",
       {StrOneOf("confirm_entrance", {"立即安装"})}},
      {"pConfirmInstall",
       "custom-install page start button",
       {StrOneOf("confirm_entrance", {"开始安装"})}},
      {"pCancelInstall",
       "start page closed",
       {Bool("is_reinstall"), StrOneOf("windows_name", {"立即安装"})}},
      {"pCancelInstall",
       "custom-install page closed",
       {Bool("is_reinstall"), StrOneOf("windows_name", {"自定义安装"})}},
      {"vReInstallOpera",
       "reinstall reminder: open the product",
       {StrOneOf("event_name", {"打开软件"})}},
      {"vReInstallOpera",
       "reinstall reminder: install anyway",
       {StrOneOf("event_name", {"直接安装"})}},
      {"vReInstallOpera", "reinstall reminder closed", {StrOneOf("event_name", {"关闭"})}},
      {"pCloseStartPage", "finish page closed", {}},
      {"pImmediateUse", "finish page use-now button", {}},
      // Progress page and package installer run.
      {"vSoftInstallStart", "the package installer is about to start", {}},
      {"pSoftDownloadResult",
       "installer run saw a failed download",
       {StrOneOf("soft_download_status", {"下载失败"}), IntRange("download_time", -1, -1)}},
      {"vSoftInstallError",
       "the package installer ended with a non-zero exit code",
       {StrUnsignedDecimal("error_status")}},
      // Downloader.
      {"vSoftDownloadStart", "the download starts", {}},
      {"pSoftDownloadResult",
       "download completed and checked",
       {StrOneOf("soft_download_status", {"下载成功"}), IntRange("download_time", 0, kInt32Max)}},
      {"pSoftDownloadResult",
       "a complete package file was already present",
       {StrOneOf("soft_download_status", {"存在本地文件"}), IntRange("download_time", -1, -1)}},
      // Skin image store.
      {"vResourceMgrStart", "the skin store starts preparing", {}},
      {"vResourceStatus",
       "skin preparation ended",
       {StrOneOf("resource_status", {"创建资源成功", "创建资源失败"})}},
      {"vResourceError",
       "a skin preparation step failed",
       {StrOneOf("error_status", {"获取指定资源失败", "资源解压失败", "创建缓存路径失败"})}},
      // Network check and browser.
      {"vNetworkCheck",
       "first proxy note of the run",
       {StrOneOf("network_type", {"网络代理"}), IntRange("conn_type", kInt32Min, kInt32Max),
        Str("host_name")}},
      {"vNetworkCheck",
       "first resolver note of the run",
       {StrOneOf("network_type", {"DNS解析"}), IntRange("conn_type", kInt32Min, kInt32Max),
        Str("host_name")}},
      {"vOpenUrl",
       "a URL was opened in a browser",
       {IntRange("launch_app_type", 0, 3), IntRange("browser_num", 0, 13), Str("browser_name")}},
  };
  // The failure pairs of the download side: error_type and error_status go together.
  const char* const kDownloaderThread = "下载线程出错";
  // Two error_type texts, one for each failing thread, paired with their statuses below.
  const char* const kQueryThread = "获取下载信息线程出错";
  // Each pair becomes its own vSoftDownloadError variant, so a status is only accepted with the
  // error_type it was paired with here.
  const std::pair<const char*, const char*> kDownloadErrors[] = {
      {kDownloaderThread, "参数错误"},
      {kDownloaderThread, "创建线程出错"},
      {kQueryThread, "获取包信息失败"},
      {kQueryThread, "网络失败"},
      {kQueryThread, "重试次数过多"},
      {kQueryThread, "获取头信息失败"},
      {kQueryThread, "初始化失败"},
      {kDownloaderThread, "连接错误"},
      {kDownloaderThread, "重试超过最大次数"},
      {kDownloaderThread, "写文件出错"},
  };
  // Ten pairs give ten variants, appended after the fixed events, so they are tried last for that
  // name.
  for (const auto& [type, status] : kDownloadErrors) {
    events.push_back({"vSoftDownloadError",
                      std::string("download failure: ") + status,
                      {StrOneOf("error_type", {type}), StrOneOf("error_status", {status})}});
  }
  return events;
}

// Each entry is a window code, its description and the button codes allowed on it. The window
// codes are distinct, so the first entry CheckClick finds for a code decides.
std::vector<ClickSpec> BuildClicks() {
  return {
      {"0001", "start page", {"0001", "0002", "0003", "0004", "0005"}},
      {"0002", "custom-install page", {"0005"}},
      {"0003", "progress page", {"0001", "0002"}},
      {"0004", "finish page", {"0001", "0002"}},
      {"0005", "quit warning from the start page", {"0001", "0002"}},
      {"0006", "quit warning from the custom page", {"0001", "0002"}},
      {"0007", "try again after a download failure", {"0001", "0002"}},
      {"0008", "try again after an install failure", {"0001", "0002"}},
      {"0010", "final download reminder", {"0001", "0002"}},
      {"0011", "final install reminder", {"0001", "0002"}},
  };
}

// Each entry holds the record type, its "when", the value of its integer field (1 or 50), the
// expected texts of consecutive data fields from 2 or 51, and the minimum and maximum number of
// attached files. "*" asks for any non-empty text, "" for an absent or empty field. The second and
// third entries share type 4 and number 4 and differ only in the text of field 52.
std::vector<RunRecordSpec> BuildRunRecords() {
  return {
      {1, "start record, right after pSoftInstall", 1, {"", "", ""}, 0, 0},
      {4, "run record at start", 4, {"0001", "0001", "*", ""}, 0, 0},
      {4, "run record at exit, or the crash callback's second", 4, {"0001", "0002", "", ""}, 0, 0},
      // The dump file is attached when the library could write it.
      {4, "crash callback's first run record", 1, {"0001", "0001", "", ""}, 0, 1},
  };
}

// Accepts only the plain decimal form of 0..4294967295: digits only, no leading zero except "0"
// itself. At most ten digits keeps the uint64_t from overflowing. For example "007" fails the zero
// check and "4294967296" fails the final comparison.
bool IsUnsignedDecimal32(const std::string& text) {
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
    return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value <= 0xFFFFFFFFull;
}

std::string Quote(const std::string& text) {
  return "\"" + text + "\"";
}

// Empty when `property` satisfies `spec`, else the reason.
std::string CheckProperty(const PropertySpec& spec, const RecordedProperty& property) {
  // The kind is checked before the rule, so a bool sent where a kOneOf string is expected reads
  // "key is bool, expected string".
  if (property.kind != spec.kind)
    return spec.key + " is " + PropertyKindName(property.kind) + ", expected " +
           PropertyKindName(spec.kind);
  switch (spec.rule.type) {
    case ValueRule::Type::kAny:
      return std::string();
    case ValueRule::Type::kOneOf:
      for (const auto& text : spec.rule.texts) {
        if (property.text == text)
          return std::string();
      }
      return spec.key + " = " + Quote(property.text) + " is not an allowed value";
    case ValueRule::Type::kIntRange:
      if (property.int_value >= spec.rule.min && property.int_value <= spec.rule.max)
        return std::string();
      return spec.key + " = " + std::to_string(property.int_value) + " is outside " +
             std::to_string(spec.rule.min) + ".." + std::to_string(spec.rule.max);
    case ValueRule::Type::kUnsignedDecimal:
      if (IsUnsignedDecimal32(property.text))
        return std::string();
      return spec.key + " = " + Quote(property.text) + " is not an unsigned 32-bit decimal";
  }
  // Reached only when the rule type holds a value outside the enumerators.
  return "unknown rule";
}

// Empty when the event matches the variant exactly: the same keys, kinds and allowed values.
std::string MatchEvent(const EventSpec& spec, const RecordedRecord& record) {
  // A repeated key rejects the record at once: the map keeps only the first, so it would otherwise
  // hide the second.
  std::map<std::string, const RecordedProperty*> by_key;
  for (const auto& property : record.properties) {
    if (!by_key.emplace(property.key, &property).second)
      return "property " + property.key + " appears twice";
  }
  // Every missing, wrong and extra property is listed, joined by "; ", instead of stopping at the
  // first.
  std::string reasons;
  std::set<std::string> expected;
  for (const auto& property_spec : spec.properties) {
    expected.insert(property_spec.key);
    auto found = by_key.find(property_spec.key);
    if (found == by_key.end()) {
      reasons += (reasons.empty() ? "" : "; ") + std::string("missing ") + property_spec.key;
      continue;
    }
    const std::string reason = CheckProperty(property_spec, *found->second);
    if (!reason.empty())
      reasons += (reasons.empty() ? "" : "; ") + reason;
  }
  // Properties the variant does not name; because by_key is a map, they are reported in key order.
  for (const auto& [key, property] : by_key) {
    if (!expected.count(key))
      reasons += (reasons.empty() ? "" : "; ") + std::string("unexpected property ") + key;
  }
  return reasons;
}

// Event records must carry no fields and a sequence in 0..kMaxEventSequence. The variants of the
// name are tried in catalogue order, and the first exact match wins.
CatalogueVerdict CheckEvent(const RecordedRecord& record) {
  if (!record.fields.empty())
    return {false, "event record carries record fields"};
  if (record.sequence < 0 || record.sequence > kMaxEventSequence)
    return {false, "sequence number " + std::to_string(record.sequence) + " out of range"};
  std::string reasons;
  bool known = false;
  for (const auto& spec : EventCatalogue()) {
    if (spec.name != record.event)
      continue;
    known = true;
    const std::string reason = MatchEvent(spec, record);
    if (reason.empty())
      return {true, "event " + spec.name + " (" + spec.when + ")"};
    // Each failed variant adds its "when" and reasons, separated by " | ", so the verdict shows
    // why every variant of the name was refused.
    reasons += (reasons.empty() ? "" : " | ") + spec.when + ": " + reason;
  }
  // A name with no variant at all is told apart from a known name whose variants all failed.
  if (!known)
    return {false, "unknown event " + Quote(record.event)};
  return {false, "event " + record.event + " matches no variant: " + reasons};
}

// The fields of a click, start or run record, by id; false on a repeated id other than 55 or an
// unexpected kind.
struct FieldView {
  // Each integer or data field by id, held at most once.
  std::map<int32_t, const RecordedField*> single;
  std::vector<const RecordedField*> files;  // field 55
  // The first problem found; the view is returned as soon as it is set.
  std::string error;
};

// Rejects a record that carries an event name or properties. Every field id must be listed in
// `int_ids` (integer) or `data_ids` (data), with the matching kind, and appear only once. Field 55
// is the only id that may repeat, and only when `allow_files` is set and the field is data.
FieldView ViewFields(const RecordedRecord& record,
                     const std::set<int32_t>& int_ids,
                     const std::set<int32_t>& data_ids,
                     bool allow_files) {
  FieldView view;
  if (!record.properties.empty() || !record.event.empty()) {
    view.error = "record of type " + std::to_string(record.type) + " carries event data";
    return view;
  }
  for (const auto& field : record.fields) {
    // Without `allow_files`, field 55 goes through the id sets like any other and is unexpected
    // unless listed.
    if (allow_files && field.id == 55) {
      if (field.is_int) {
        view.error = "field 55 is an integer";
        return view;
      }
      view.files.push_back(&field);
      continue;
    }
    const bool want_int = int_ids.count(field.id) != 0;
    if (!want_int && !data_ids.count(field.id)) {
      view.error = "unexpected field " + std::to_string(field.id);
      return view;
    }
    if (field.is_int != want_int) {
      view.error = "field " + std::to_string(field.id) + " has the wrong kind";
      return view;
    }
    if (!view.single.emplace(field.id, &field).second) {
      view.error = "field " + std::to_string(field.id) + " appears twice";
      return view;
    }
  }
  return view;
}

// A data field as the catalogue sees it: absent means the empty text (the reporter writes no
// field for an empty text).
std::string DataOf(const FieldView& view, int32_t id) {
  auto found = view.single.find(id);
  return found == view.single.end() ? std::string() : found->second->data;
}

// "*" asks only for non-empty text. Any other expected text, the empty one included, must match
// exactly, so "" is met only by an absent or empty field.
bool TextMatches(const std::string& expected, const std::string& actual) {
  return expected == "*" ? !actual.empty() : expected == actual;
}

// A click carries data fields only: 10 the window code, 11 the button code, and 12, which must be
// empty or absent. For example, window "0002" allows only button "0005", so button "0001" there
// gives "button ... is not on window 0002".
CatalogueVerdict CheckClick(const RecordedRecord& record) {
  FieldView view = ViewFields(record, {}, {10, 11, 12}, false);
  if (!view.error.empty())
    return {false, view.error};
  const std::string window = DataOf(view, 10);
  const std::string button = DataOf(view, 11);
  if (!DataOf(view, 12).empty())
    return {false, "click extra text must be empty"};
  for (const auto& spec : ClickCatalogue()) {
    if (spec.window_code != window)
      continue;
    for (const auto& code : spec.button_codes) {
      if (code == button)
        return {true, "click " + window + "/" + button + " (" + spec.window + ")"};
    }
    // The first entry with the window code decides; no later entry is tried.
    return {false,
            "button " + Quote(button) + " is not on window " + window + " (" + spec.window + ")"};
  }
  return {false, "unknown click window " + Quote(window)};
}

// Start records (type 1) hold integer field 1 and data fields 2..4, with no files. Run records
// (type 4) hold integer field 50, data fields 51..54 and any number of field-55 files, which each
// entry then bounds.
CatalogueVerdict CheckRunRecord(const RecordedRecord& record) {
  const bool start = record.type == 1;
  const int32_t number_id = start ? 1 : 50;
  const std::set<int32_t> data_ids =
      start ? std::set<int32_t>{2, 3, 4} : std::set<int32_t>{51, 52, 53, 54};
  FieldView view = ViewFields(record, {number_id}, data_ids, !start);
  if (!view.error.empty())
    return {false, view.error};
  // The integer field selects the candidate entries, so a record without it cannot be matched.
  auto number = view.single.find(number_id);
  if (number == view.single.end())
    return {false, "integer field " + std::to_string(number_id) + " is missing"};
  std::string reasons;
  // Entries with the same type and number are alternatives. A type 4 record with number 4 and
  // field 52 "0002" fails the start entry on field 52 and matches the exit entry.
  for (const auto& spec : RunRecordCatalogue()) {
    if (spec.record_type != record.type || spec.number != number->second->int_value)
      continue;
    std::string reason;
    // Each expected text checks the next field id in turn: 2, 3, 4 for start records and 51..54
    // for run records.
    int32_t id = start ? 2 : 51;
    for (const auto& expected : spec.texts) {
      const std::string actual = DataOf(view, id);
      if (!TextMatches(expected, actual))
        reason += "field " + std::to_string(id) + " = " + Quote(actual) + " ";
      ++id;
    }
    // Both bounds are inclusive; the crash entry allows 0 or 1 files, the others none.
    const int files = static_cast<int>(view.files.size());
    if (files < spec.min_files || files > spec.max_files)
      reason += std::to_string(files) + " files attached ";
    if (reason.empty())
      return {true, std::string(start ? "start record" : "run record") + " (" + spec.when + ")"};
    reasons += (reasons.empty() ? "" : " | ") + spec.when + ": " + reason;
  }
  // A tried entry that fails always adds a reason, so empty reasons here mean no entry had this
  // type and number.
  if (reasons.empty())
    return {false, "no record of type " + std::to_string(record.type) + " with number " +
                       std::to_string(number->second->int_value)};
  return {false, reasons};
}

// Only integral JSON values that fit in int64 are accepted, so a fractional number or an unsigned
// value above the int64 maximum fails.
bool ReadInt64(const Json::Value& value, int64_t* out) {
  if (!value.isIntegral())
    return false;
  if (value.isInt64()) {
    *out = value.asInt64();
    return true;
  }
  return false;
}

// Base64 (RFC 4648, with padding) of data fields that are not UTF-8.
bool DecodeBase64(const std::string& text, std::string* out) {
  // Maps the standard RFC 4648 alphabet to 0..63 and anything else to -1, so the URL-safe '-' and
  // '_' are refused.
  auto decode = [](char c) -> int {
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (c >= '0' && c <= '9')
      return c - '0' + 52;
    if (c == '+')
      return 62;
    if (c == '/')
      return 63;
    return -1;
  };
  // The text must come in whole groups of four characters; an empty text decodes to empty output.
  if (text.size() % 4 != 0)
    return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // '=' counts as padding only in the last group and only in positions 2 and 3. A character
      // after a pad fails, so "Q=Q=" is refused, and '=' in positions 0 or 1 fails in decode.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad)
        return false;
      v[j] = decode(c);
      if (v[j] < 0)
        return false;
    }
    const uint32_t bits = (static_cast<uint32_t>(v[0]) << 18) |
                          (static_cast<uint32_t>(v[1]) << 12) | (static_cast<uint32_t>(v[2]) << 6) |
                          static_cast<uint32_t>(v[3]);
    // Each group gives three bytes, less one for each pad. For example, "QQ==" gives bits 0x410000
    // and one byte, 0x41.
    out->push_back(static_cast<char>(bits >> 16));
    if (pad < 2)
      out->push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (pad < 1)
      out->push_back(static_cast<char>(bits & 0xFF));
  }
  return true;
}

}  // namespace

// These are the kind texts ParseRecordedRecord reads, so the exported catalogue and the recorded
// input use the same words.
const char* PropertyKindName(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::kInt:
      return "int";
    case PropertyKind::kBool:
      return "bool";
    case PropertyKind::kString:
      return "string";
  }
  return "?";
}

// Built on the first call; C++ initialises a function-local static once even under concurrent
// calls, and the reference stays valid for the rest of the program.
const std::vector<EventSpec>& EventCatalogue() {
  static const std::vector<EventSpec> events = BuildEvents();
  return events;
}

const std::vector<ClickSpec>& ClickCatalogue() {
  static const std::vector<ClickSpec> clicks = BuildClicks();
  return clicks;
}

const std::vector<RunRecordSpec>& RunRecordCatalogue() {
  static const std::vector<RunRecordSpec> runs = BuildRunRecords();
  return runs;
}

// Type codes: 6 events, 2 clicks, 1 start records and 4 run records; any other type is refused
// with its number.
CatalogueVerdict CheckRecord(const RecordedRecord& record) {
  switch (record.type) {
    case 6:
      return CheckEvent(record);
    case 2:
      return CheckClick(record);
    case 1:
    case 4:
      return CheckRunRecord(record);
    default:
      return {false, "unknown record type " + std::to_string(record.type)};
  }
}

// Writes all three catalogues as one JSON object with "events", "clicks" and "run_records", in
// catalogue order.
std::string CatalogueAsJson() {
  Json::Value root(Json::objectValue);
  Json::Value& events = root["events"] = Json::Value(Json::arrayValue);
  for (const auto& spec : EventCatalogue()) {
    Json::Value event(Json::objectValue);
    event["name"] = spec.name;
    event["when"] = spec.when;
    Json::Value& properties = event["properties"] = Json::Value(Json::arrayValue);
    for (const auto& property : spec.properties) {
      Json::Value item(Json::objectValue);
      item["key"] = property.key;
      item["kind"] = PropertyKindName(property.kind);
      switch (property.rule.type) {
        case ValueRule::Type::kAny:
          break;
        case ValueRule::Type::kOneOf:
          item["one_of"] = Json::Value(Json::arrayValue);
          for (const auto& text : property.rule.texts)
            item["one_of"].append(text);
          break;
        case ValueRule::Type::kIntRange:
          // Written as Int64 so bounds such as kInt32Min come out exactly.
          item["min"] = Json::Int64(property.rule.min);
          item["max"] = Json::Int64(property.rule.max);
          break;
        case ValueRule::Type::kUnsignedDecimal:
          item["unsigned_decimal"] = true;
          break;
      }
      properties.append(item);
    }
    events.append(event);
  }
  Json::Value& clicks = root["clicks"] = Json::Value(Json::arrayValue);
  for (const auto& spec : ClickCatalogue()) {
    Json::Value click(Json::objectValue);
    click["window_code"] = spec.window_code;
    click["window"] = spec.window;
    click["button_codes"] = Json::Value(Json::arrayValue);
    for (const auto& code : spec.button_codes)
      click["button_codes"].append(code);
    clicks.append(click);
  }
  Json::Value& runs = root["run_records"] = Json::Value(Json::arrayValue);
  for (const auto& spec : RunRecordCatalogue()) {
    Json::Value run(Json::objectValue);
    run["record_type"] = spec.record_type;
    run["when"] = spec.when;
    run["number"] = spec.number;
    run["texts"] = Json::Value(Json::arrayValue);
    for (const auto& text : spec.texts)
      run["texts"].append(text);
    run["min_files"] = spec.min_files;
    run["max_files"] = spec.max_files;
    runs.append(run);
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = " ";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root);
}

// A strict reader: comments are dropped, extra text after the value fails and duplicate keys fail.
// The record may stand at the top level or be wrapped under "record".
bool ParseRecordedRecord(const std::string& json, RecordedRecord* record, std::string* error) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["failIfExtra"] = true;
  builder["rejectDupKeys"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string parse_error;
  if (!reader->parse(json.data(), json.data() + json.size(), &root, &parse_error)) {
    // One line per verdict: the reader's message spans several.
    for (char& c : parse_error) {
      if (c == '\n' || c == '\r')
        c = ' ';
    }
    *error = "not JSON: " + parse_error;
    return false;
  }
  if (!root.isObject()) {
    *error = "not a JSON object";
    return false;
  }
  const Json::Value& body = root.isMember("record") ? root["record"] : root;
  if (!body.isObject()) {
    *error = "record is not an object";
    return false;
  }
  *record = RecordedRecord();
  int64_t type = 0;
  // The type must be an integer in 0..255, so a missing "type" fails here.
  if (!ReadInt64(body["type"], &type) || type < 0 || type > 255) {
    *error = "record type missing";
    return false;
  }
  record->type = static_cast<int32_t>(type);
  // "event" and "seq" go together: an event name needs an integer sequence. Without "event", the
  // sequence keeps its reset value.
  if (body.isMember("event")) {
    if (!body["event"].isString() || !ReadInt64(body["seq"], &record->sequence)) {
      *error = "event name or sequence missing";
      return false;
    }
    record->event = body["event"].asString();
  }
  // A missing "properties" reads as null, which the loop below walks as an empty list.
  const Json::Value& properties = body["properties"];
  if (!properties.isNull() && !properties.isArray()) {
    *error = "properties is not a list";
    return false;
  }
  for (const auto& item : properties) {
    RecordedProperty property;
    if (!item.isObject() || !item["key"].isString() || !item["kind"].isString()) {
      *error = "property without key or kind";
      return false;
    }
    property.key = item["key"].asString();
    const std::string kind = item["kind"].asString();
    const Json::Value& value = item["value"];
    // The kind decides which value is read; a value of another JSON type, such as a string for
    // "int", is an error.
    if (kind == "int" && ReadInt64(value, &property.int_value)) {
      property.kind = PropertyKind::kInt;
    } else if (kind == "bool" && value.isBool()) {
      property.kind = PropertyKind::kBool;
      property.bool_value = value.asBool();
    } else if (kind == "string" && value.isString()) {
      property.kind = PropertyKind::kString;
      property.text = value.asString();
    } else {
      *error = "property " + property.key + " has a bad kind or value";
      return false;
    }
    record->properties.push_back(std::move(property));
  }
  const Json::Value& fields = body["fields"];
  if (!fields.isNull() && !fields.isArray()) {
    *error = "fields is not a list";
    return false;
  }
  for (const auto& item : fields) {
    RecordedField field;
    int64_t id = 0;
    // Ids must fit in int32 before the cast below.
    if (!item.isObject() || !ReadInt64(item["id"], &id) || id < kInt32Min || id > kInt32Max ||
        !item["kind"].isString()) {
      *error = "field without id or kind";
      return false;
    }
    field.id = static_cast<int32_t>(id);
    const std::string kind = item["kind"].asString();
    if (kind == "int" && ReadInt64(item["value"], &field.int_value)) {
      field.is_int = true;
    } else if (kind == "data" && item["text"].isString()) {
      field.data = item["text"].asString();
    } else if (kind == "data" && item["base64"].isString() &&
               DecodeBase64(item["base64"].asString(), &field.data)) {
    } else {
      *error = "field " + std::to_string(field.id) + " has a bad kind or value";
      return false;
    }
    record->fields.push_back(std::move(field));
  }
  return true;
}

}  // namespace tavrin
