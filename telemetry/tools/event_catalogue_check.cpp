// event_catalogue_check: checks delivered analytics records against the event catalogue.
//
//   event_catalogue_check [FILE...]   one record per line (collector lines or bare records);
//                                     "-" or no file reads standard input
//   event_catalogue_check --dump      prints the catalogue as JSON
//
// Prints one line per record: "ok <file>:<line> <what it matched>" or
// "FAIL <file>:<line> <why>". Blank lines are skipped. Exit code 0 when every record matched,
// 1 when one did not, 2 when a file could not be read.
#include <fstream>
#include <iostream>
#include <string>

#include "telemetry/event_catalogue.h"

namespace {

int CheckStream(std::istream& in, const std::string& name, int* failures) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos)
      continue;
    tavrin::RecordedRecord record;
    std::string error;
    tavrin::CatalogueVerdict verdict;
    if (!tavrin::ParseRecordedRecord(line, &record, &error))
      verdict = {false, error};
    else
      verdict = tavrin::CheckRecord(record);
    if (!verdict.ok)
      ++*failures;
    std::cout << (verdict.ok ? "ok " : "FAIL ") << name << ":" << number << " " << verdict.detail
              << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--dump") {
    std::cout << tavrin::CatalogueAsJson() << "\n";
    return 0;
  }
  int failures = 0;
  if (argc < 2) {
    CheckStream(std::cin, "-", &failures);
  } else {
    for (int i = 1; i < argc; ++i) {
      const std::string name = argv[i];
      if (name == "-") {
        CheckStream(std::cin, name, &failures);
        continue;
      }
      std::ifstream file(name, std::ios::binary);
      if (!file) {
        std::cerr << "cannot read " << name << "\n";
        return 2;
      }
      CheckStream(file, name, &failures);
    }
  }
  return failures ? 1 : 0;
}
