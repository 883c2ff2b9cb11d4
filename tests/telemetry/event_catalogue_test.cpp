/*
 * Checks CheckRecord, which judges a record against the event catalogue, and ParseRecordedRecord,
 * which reads a delivered JSON line into a record. Small builders make properties, fields and
 * records by hand. Event gives type 6 records with a fixed non-negative sequence; Fields gives the
 * other record types, made of id-keyed fields. One table of records must all pass; a second, each
 * a good record with one thing changed, must fail with a detail that contains a given fragment.
 * The last test parses JSON lines, base64 data included, and expects each malformed input to be
 * refused with an error text.
 */
#include "telemetry/event_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

// Each builder sets the key, the kind and only the value member that goes with that kind.
RecordedProperty IntP(const std::string& key, int64_t value) {
  RecordedProperty p;
  p.key = key;
  p.kind = PropertyKind::kInt;
  p.int_value = value;
  return p;
}
RecordedProperty BoolP(const std::string& key, bool value) {
  RecordedProperty p;
  p.key = key;
  p.kind = PropertyKind::kBool;
  p.bool_value = value;
  return p;
}
RecordedProperty StrP(const std::string& key, const std::string& value) {
  RecordedProperty p;
  p.key = key;
  p.kind = PropertyKind::kString;
  p.text = value;
  return p;
}
// The sequence is fixed and non-negative, so only the case that sets a negative one fails on
// sequence.
RecordedRecord Event(const std::string& name, std::vector<RecordedProperty> properties) {
  RecordedRecord r;
  r.type = 6;
  r.event = name;
  r.sequence = 234567800;
  r.properties = std::move(properties);
  return r;
}
RecordedField IntF(int32_t id, int64_t value) {
  RecordedField f;
  f.id = id;
  f.is_int = true;
  f.int_value = value;
  return f;
}
RecordedField DataF(int32_t id, const std::string& data) {
  RecordedField f;
  f.id = id;
  f.data = data;
  return f;
}
// Records other than type 6 carry only fields, keyed by id; their sequence is left as the default.
RecordedRecord Fields(int32_t type, std::vector<RecordedField> fields) {
  RecordedRecord r;
  r.type = type;
  r.fields = std::move(fields);
  return r;
}

// Ints, then bools, then strings, each group in key order, the order the delivery tests see on
// arrival. It serves as the base that the refused variants change.
std::vector<RecordedProperty> SoftInstall() {
  return {IntP("download_time", 12), BoolP("is_first_install", true),
          StrP("install_type", "安装器"), StrP("parent_app_name", "explorer.exe"),
          StrP("soft_package_name", "TavrinOrvikSetup_c123")};
}

TEST(EventCatalogue, AcceptsWhatTheInstallerSends) {
  const struct {
    const char* name;
    RecordedRecord record;
  } kGood[] = {
      {"start event", Event("pSoftInstall", SoftInstall())},
      {"normal quit", Event("vSoftQuit", {StrP("event_name", "软件退出")})},
      {"crash quit", Event("vSoftQuit", {StrP("event_name", "软件崩溃")})},
      {"dump without properties", Event("vSoftDump", {})},
      {"join plan", Event("vJoinPlan", {BoolP("choose_join_plan", false)})},
      {"install result", Event("pSoftInstallResult",
                               {BoolP("is_first_install", false), BoolP("is_reinstall", true),
                                StrP("install_status", "安装成功"), StrP("soft_package_name", ""),
                                StrP("install_type", "安装器")})},
      {"reinstall page",
       Event("vInstallPage", {BoolP("is_reinstall", true), StrP("windows_name", "覆盖安装")})},
      {"install error as unsigned",
       Event("vSoftInstallError", {StrP("error_status", "3221225477")})},
      {"download error pair",
       Event("vSoftDownloadError",
             {StrP("error_type", "获取下载信息线程出错"), StrP("error_status", "初始化失败")})},
      {"local file", Event("pSoftDownloadResult", {StrP("soft_download_status", "存在本地文件"),
                                                   IntP("download_time", -1)})},
      {"network check",
       Event("vNetworkCheck", {StrP("network_type", "DNS解析"), IntP("conn_type", 1),
                               StrP("host_name", "127.20.0.53")})},
      {"open url", Event("vOpenUrl", {IntP("launch_app_type", 2), IntP("browser_num", 2),
                                      StrP("browser_name", "chrome.exe firefox.exe ")})},
      {"click", Fields(2, {DataF(10, "0001"), DataF(11, "0004")})},
      {"start record", Fields(1, {IntF(1, 1)})},
      {"run record at start", Fields(4, {IntF(50, 4), DataF(51, "0001"), DataF(52, "0001"),
                                         DataF(53, "TavrinOrvikSetup_c123.exe")})},
      {"run record at exit", Fields(4, {IntF(50, 4), DataF(51, "0001"), DataF(52, "0002")})},
      {"crash record with its dump", Fields(4, {IntF(50, 1), DataF(51, "0001"), DataF(52, "0001"),
                                                DataF(55, "C:\\x\\zav_crash_1_2.dmp")})},
  };
  // Every listed record must pass; the verdict's detail is shown when one does not.
  for (const auto& c : kGood) {
    const CatalogueVerdict verdict = CheckRecord(c.record);
    EXPECT_TRUE(verdict.ok) << c.name << ": " << verdict.detail;
  }
}

TEST(EventCatalogue, RefusesWhatItDoesNotList) {
  // Each variant changes one thing: a duplicate key, an unknown key, the last property
  // (soft_package_name) dropped, download_time as a string, or download_time of -1. The good
  // "local file" case accepts -1 for pSoftDownloadResult, so the allowed range depends on the
  // event.
  std::vector<RecordedProperty> twice = SoftInstall();
  twice.push_back(BoolP("is_first_install", false));
  std::vector<RecordedProperty> extra = SoftInstall();
  extra.push_back(StrP("channel", "c123"));
  std::vector<RecordedProperty> missing = SoftInstall();
  missing.pop_back();
  std::vector<RecordedProperty> wrong_kind = SoftInstall();
  wrong_kind[0] = StrP("download_time", "12");
  std::vector<RecordedProperty> negative_time = SoftInstall();
  negative_time[0] = IntP("download_time", -1);

  const struct {
    const char* name;
    RecordedRecord record;
    // Matched with find, so any substring of the detail is enough.
    const char* reason;  // a piece of the explanation
  } kBad[] = {
      {"unknown event", Event("pSoftInstal", SoftInstall()), "unknown event"},
      {"a key set twice", Event("pSoftInstall", twice), "twice"},
      {"an extra property", Event("pSoftInstall", extra), "unexpected property channel"},
      {"a missing property", Event("pSoftInstall", missing), "missing soft_package_name"},
      {"the wrong kind", Event("pSoftInstall", wrong_kind), "download_time is string"},
      {"a value out of range", Event("pSoftInstall", negative_time), "outside"},
      {"a property on vSoftDump", Event("vSoftDump", {StrP("event_name", "软件崩溃")}),
       "unexpected"},
      {"a quit text of neither path", Event("vSoftQuit", {StrP("event_name", "退出")}),
       "not an allowed value"},
      {"a mixed download error pair",
       Event("vSoftDownloadError",
             {StrP("error_type", "下载线程出错"), StrP("error_status", "网络失败")}),
       "matches no variant"},
      {"an exit code that is not decimal", Event("vSoftInstallError", {StrP("error_status", "-1")}),
       "unsigned"},
      {"an exit code beyond 32 bits",
       Event("vSoftInstallError", {StrP("error_status", "4294967296")}), "unsigned"},
      {"a negative sequence",
       [] {
         // An immediately invoked lambda builds a copy of a good record with only the sequence
         // changed, inside the aggregate initializer.
         RecordedRecord r = Event("vSoftDump", {});
         r.sequence = -5;
         return r;
       }(),
       "sequence"},
      {"an unknown click window", Fields(2, {DataF(10, "0009"), DataF(11, "0001")}),
       "unknown click window"},
      {"a button not on the window", Fields(2, {DataF(10, "0002"), DataF(11, "0001")}),
       "not on window"},
      {"a click with extra text", Fields(2, {DataF(10, "0001"), DataF(11, "0001"), DataF(12, "x")}),
       "extra"},
      {"a start record with texts", Fields(1, {IntF(1, 1), DataF(2, "x")}), "field 2"},
      {"a run record without its kind", Fields(4, {DataF(51, "0001")}), "missing"},
      {"a run record of no known kind", Fields(4, {IntF(50, 2), DataF(51, "0001")}), "no record"},
      {"the start run record without the file name",
       Fields(4, {IntF(50, 4), DataF(51, "0001"), DataF(52, "0001")}), "field 53"},
      {"an exit record with a file",
       Fields(4, {IntF(50, 4), DataF(51, "0001"), DataF(52, "0002"), DataF(55, "f")}), "files"},
      {"a crash record with two files",
       Fields(4,
              {IntF(50, 1), DataF(51, "0001"), DataF(52, "0001"), DataF(55, "a"), DataF(55, "b")}),
       "files"},
      {"a field of another record type", Fields(4, {IntF(50, 4), DataF(10, "0001")}),
       "unexpected field 10"},
      {"an unknown record type", Fields(3, {}), "unknown record type"},
  };
  // A case must fail, and its detail must contain the expected fragment.
  for (const auto& c : kBad) {
    const CatalogueVerdict verdict = CheckRecord(c.record);
    EXPECT_FALSE(verdict.ok) << c.name;
    EXPECT_NE(verdict.detail.find(c.reason), std::string::npos) << c.name << ": " << verdict.detail;
  }
}

TEST(EventCatalogue, ReadsDeliveredJsonLines) {
  RecordedRecord record;
  std::string error;
  // A delivered line wraps the record with id and received_at; "seq" is read into sequence.
  ASSERT_TRUE(ParseRecordedRecord(
      R"({"id":"s-1","received_at":1.5,"record":{"type":6,"event":"vJoinPlan","seq":12,)"
      R"("properties":[{"key":"choose_join_plan","kind":"bool","value":false}]}})",
      &record, &error))
      << error;
  EXPECT_EQ(record.event, "vJoinPlan");
  EXPECT_EQ(record.sequence, 12);
  ASSERT_EQ(record.properties.size(), 1u);
  EXPECT_EQ(record.properties[0].kind, PropertyKind::kBool);
  EXPECT_TRUE(CheckRecord(record).ok);

  // Data fields that are not UTF-8 travel as base64.
  ASSERT_TRUE(ParseRecordedRecord(
      R"({"type":4,"fields":[{"id":50,"kind":"int","value":4},{"id":53,"kind":"data","base64":"/wAB"}]})",
      &record, &error))
      << error;
  ASSERT_EQ(record.fields.size(), 2u);
  EXPECT_EQ(record.fields[1].data, std::string("\xff\x00\x01", 3));

  // Each input breaks one rule: empty text, text that is not JSON, an array, an empty record, a
  // string type, an event with no seq or properties, an int property given as a string, a data
  // field with no base64, invalid base64, and a key given twice.
  for (const char* bad :
       {"", "not json", "[]", R"({"record":{}})", R"({"type":"6"})", R"({"type":6,"event":"x"})",
        R"({"type":6,"event":"x","seq":1,"properties":[{"key":"k","kind":"int","value":"1"}]})",
        R"({"type":4,"fields":[{"id":1,"kind":"data"}]})",
        R"({"type":4,"fields":[{"id":1,"kind":"data","base64":"!!"}]})",
        R"({"type":6,"type":6})"}) {
    // The same record and error are reused, and each call must still report a non-empty error.
    EXPECT_FALSE(ParseRecordedRecord(bad, &record, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
}  // namespace tavrin
