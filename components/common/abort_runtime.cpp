// The C++ library's throwing helpers for Zav.exe, which is built without exceptions: a process of
// its own that no caller waits on, working on a spool that survives it. Any failure the library
// would report by throwing (out of memory, a length or position out of range) ends the process, as
// an uncaught exception did before. The library's own helpers would bring its whole string,
// exception and unwinding machinery along (about 200 KB).
//
// Every helper of the library's object that defines them is defined here, so that object is never
// linked: if some code ever needs another symbol of it, the link fails with "multiple definition"
// instead of growing silently.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace std {

void __throw_bad_alloc() {
  std::abort();
}
void __throw_bad_array_new_length() {
  std::abort();
}
void __throw_bad_exception() {
  std::abort();
}
void __throw_bad_cast() {
  std::abort();
}
void __throw_bad_typeid() {
  std::abort();
}
void __throw_logic_error(const char*) {
  std::abort();
}
void __throw_domain_error(const char*) {
  std::abort();
}
void __throw_invalid_argument(const char*) {
  std::abort();
}
void __throw_length_error(const char*) {
  std::abort();
}
void __throw_out_of_range(const char*) {
  std::abort();
}
void __throw_out_of_range_fmt(const char*, ...) {
  std::abort();
}
void __throw_runtime_error(const char*) {
  std::abort();
}
void __throw_range_error(const char*) {
  std::abort();
}
void __throw_overflow_error(const char*) {
  std::abort();
}
void __throw_underflow_error(const char*) {
  std::abort();
}
void __throw_bad_function_call() {
  std::abort();
}
void __throw_system_error(int) {
  std::abort();
}

}  // namespace std

// Allocation failure ends the process (see above) instead of throwing std::bad_alloc.
void* operator new(std::size_t size) {
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr)
    std::abort();
  return block;
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
// The forms that report failure by a null result keep doing so: the library's own versions call
// the throwing form above inside a try block, so they would end the process too and bring the
// unwinding along.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
