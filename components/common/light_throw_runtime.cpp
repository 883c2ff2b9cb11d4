// The C++ library's throwing helpers for the components that run inside the installer's process
// (Zav.dll, Sobrik.dll, FennickUID.dll). Their exports and threads catch every exception and turn
// it into a failed call, so the library still has to throw: an allocation failure, a length or
// position out of range. But the library's own helpers build std::logic_error and friends, which
// carry a reference-counted string and so bring the library's whole second string implementation
// and its formatting along (about 50 KB per file). These throw objects without text instead:
// std::bad_alloc where memory ran out, components::LibraryFailure for everything else. Every catch
// site in the components is catch (...), which catches both.
//
// Every helper of the library's object that defines them is defined here, so that object is never
// linked: if some code ever needs another symbol of it, the link fails with "multiple definition"
// instead of growing silently.
#include <exception>
#include <new>

#include "components/common/light_throw_runtime.h"

namespace components {

const char* LibraryFailure::what() const noexcept {
  return "C++ library failure";
}

}  // namespace components

namespace {

[[noreturn]] void ThrowLibraryFailure() {
  throw components::LibraryFailure();
}

}  // namespace

namespace std {

void __throw_bad_alloc() {
  throw std::bad_alloc();
}
void __throw_bad_array_new_length() {
  throw std::bad_alloc();
}
void __throw_bad_exception() {
  ThrowLibraryFailure();
}
void __throw_bad_cast() {
  ThrowLibraryFailure();
}
void __throw_bad_typeid() {
  ThrowLibraryFailure();
}
void __throw_logic_error(const char*) {
  ThrowLibraryFailure();
}
void __throw_domain_error(const char*) {
  ThrowLibraryFailure();
}
void __throw_invalid_argument(const char*) {
  ThrowLibraryFailure();
}
void __throw_length_error(const char*) {
  ThrowLibraryFailure();
}
void __throw_out_of_range(const char*) {
  ThrowLibraryFailure();
}
void __throw_out_of_range_fmt(const char*, ...) {
  ThrowLibraryFailure();
}
void __throw_runtime_error(const char*) {
  ThrowLibraryFailure();
}
void __throw_range_error(const char*) {
  ThrowLibraryFailure();
}
void __throw_overflow_error(const char*) {
  ThrowLibraryFailure();
}
void __throw_underflow_error(const char*) {
  ThrowLibraryFailure();
}
// Lives in an object of its own in the library, with the class it throws (std::function called
// empty).
void __throw_bad_function_call() {
  ThrowLibraryFailure();
}

}  // namespace std
