// The vocabulary of the installer's analytics: every event with its properties (key, kind,
// allowed values), every click record and every run record, as one table; and a checker that
// says whether a record the analytics library delivered matches it. Platform-free: tests, the
// end-to-end runs and the command-line checker (event_catalogue_check) all use this table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

enum class PropertyKind { kInt, kBool, kString };
const char* PropertyKindName(PropertyKind kind);  // "int", "bool", "string"

// What values a property may take.
struct ValueRule {
  enum class Type {
    kAny,              // any value of the kind
    kOneOf,            // strings: one of `texts`
    kIntRange,         // ints: min..max inclusive
    kUnsignedDecimal,  // strings: decimal text of an unsigned 32-bit number
  };
  Type type = Type::kAny;
  std::vector<std::string> texts;
  int64_t min = 0;
  int64_t max = 0;
};

struct PropertySpec {
  std::string key;
  PropertyKind kind;
  ValueRule rule;
};

// One way an event is sent. An event name may have several variants (one per sender or value
// combination); a recorded event matches when one variant matches it exactly.
struct EventSpec {
  std::string name;
  std::string when;                      // sender and moment, for messages
  std::vector<PropertySpec> properties;  // in the order the sender sets them
};

// A click record: window code and the button codes allowed on it (the extra text is always
// empty).
struct ClickSpec {
  std::string window_code;
  std::string window;
  std::vector<std::string> button_codes;
};

// A run record (record type 4) or the start record (record type 1).
struct RunRecordSpec {
  int32_t record_type;  // 1 start record, 4 run record
  std::string when;
  int32_t number;  // integer field 1 (start record) or 50 (run record kind)
  // Texts of data fields 51-54 (run) or 2-4 (start); "*" means any non-empty text.
  std::vector<std::string> texts;
  int min_files = 0;  // field 55 count (run records only)
  int max_files = 0;
};

const std::vector<EventSpec>& EventCatalogue();
const std::vector<ClickSpec>& ClickCatalogue();
const std::vector<RunRecordSpec>& RunRecordCatalogue();

// The catalogue as one JSON document (for scripts).
std::string CatalogueAsJson();

// A record as the analytics library delivered it.
struct RecordedProperty {
  std::string key;
  PropertyKind kind = PropertyKind::kString;
  int64_t int_value = 0;
  bool bool_value = false;
  std::string text;
};

struct RecordedField {
  int32_t id = 0;
  bool is_int = false;
  int64_t int_value = 0;
  std::string data;  // bytes of a data field
};

struct RecordedRecord {
  int32_t type = 0;                          // 1 start, 2 click, 4 run, 6 event
  std::string event;                         // type 6
  int64_t sequence = 0;                      // type 6
  std::vector<RecordedProperty> properties;  // type 6, in the order written
  std::vector<RecordedField> fields;         // types 1, 2, 4, in the order written
};

struct CatalogueVerdict {
  bool ok = false;
  std::string detail;  // what it matched, or why nothing matched
};

CatalogueVerdict CheckRecord(const RecordedRecord& record);

// Reads one delivered record from its JSON text: a collector line ({"id", "record": {...}, ...})
// or the record object alone. False with `error` set when the text is not such a record.
bool ParseRecordedRecord(const std::string& json, RecordedRecord* record, std::string* error);

// The sequence number rule of an event: (Unix seconds mod 10 000 000) * 100 + counter mod 100.
constexpr int64_t kMaxEventSequence = 10000000LL * 100 - 1;

}  // namespace tavrin
