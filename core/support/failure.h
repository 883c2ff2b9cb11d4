// Failures that abort an operation. Each carries one short fixed English text ("Connect failed",
// "OstrelFileOpen failed", "user cancel" ...) that callers compare and report; they are caught at
// the boundaries: start-up, a thread body, a factory, every window procedure.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrin {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const char* text) : std::runtime_error(text) {}
  explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace tavrin
