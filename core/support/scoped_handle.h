// RAII owners of the platform handle kinds used across the program. Non-copyable, movable;
// get() lends the raw handle, release() gives it up, Close() closes it now.
#pragma once

#include <windows.h>

#include <utility>

namespace tavrin {

template <typename Traits>
class ScopedGeneric {
 public:
  using Handle = typename Traits::Handle;
  ScopedGeneric() = default;
  explicit ScopedGeneric(Handle h) : handle_(h) {}
  ~ScopedGeneric() { Close(); }
  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;
  ScopedGeneric(ScopedGeneric&& other) noexcept : handle_(other.release()) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }

  bool valid() const { return Traits::IsValid(handle_); }
  explicit operator bool() const { return valid(); }
  // Lends the handle; the owner keeps it.
  Handle get() const { return handle_; }
  Handle release() { return std::exchange(handle_, Traits::Invalid()); }
  void reset(Handle h = Traits::Invalid()) {
    Close();
    handle_ = h;
  }
  void Close() {
    if (Traits::IsValid(handle_))
      Traits::Free(handle_);
    handle_ = Traits::Invalid();
  }
  // For out-parameters of platform calls: closes the current handle first.
  Handle* receive() {
    Close();
    return &handle_;
  }

 private:
  Handle handle_ = Traits::Invalid();
};

// Kernel objects whose "no handle" is null (threads, processes, mutexes, snapshots are
// INVALID_HANDLE_VALUE: see FileHandleTraits).
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Free(Handle h) { ::CloseHandle(h); }
};
using ScopedHandle = ScopedGeneric<KernelHandleTraits>;

// Files and tool-help snapshots, whose "no handle" is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Free(Handle h) { ::CloseHandle(h); }
};
using ScopedFileHandle = ScopedGeneric<FileHandleTraits>;

struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Free(Handle h) { ::FindClose(h); }
};
using ScopedFindHandle = ScopedGeneric<FindHandleTraits>;

struct VolumeFindHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Free(Handle h) { ::FindVolumeClose(h); }
};
using ScopedVolumeFindHandle = ScopedGeneric<VolumeFindHandleTraits>;

struct RegKeyTraits {
  using Handle = HKEY;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Free(Handle h) { ::RegCloseKey(h); }
};
using ScopedRegKey = ScopedGeneric<RegKeyTraits>;

struct LibraryTraits {
  using Handle = HMODULE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Free(Handle h) { ::FreeLibrary(h); }
};
using ScopedLibrary = ScopedGeneric<LibraryTraits>;

}  // namespace tavrin
