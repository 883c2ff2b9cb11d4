// What the C++ library throws inside the components that run in the installer's process, apart
// from std::bad_alloc (see light_throw_runtime.cpp).
#pragma once

#include <exception>

namespace components {

// A length, position or argument the C++ library refused; carries no text of its own.
class LibraryFailure : public std::exception {
 public:
  const char* what() const noexcept override;
};

}  // namespace components
