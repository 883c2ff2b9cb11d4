// GDI+ for the skinned UI: the headers in the order they need, and the owner of one start-up.
#pragma once

#include <windows.h>
// gdiplus.h needs IStream and PROPID from these.
#include <objidl.h>
#include <propidl.h>

#include <gdiplus.h>

#include <memory>
#include <new>
#include <utility>

namespace tavrin {

// Makes a GDI+ object in GDI+'s own heap (where its delete frees it). GDI+'s allocator returns
// null instead of raising, so this allocates first and constructs only into real memory; null
// when the allocation fails.
template <typename T, typename... Args>
std::unique_ptr<T> MakeGdiplus(Args&&... args) {
  void* memory = Gdiplus::DllExports::GdipAlloc(sizeof(T));
  if (!memory)
    return nullptr;
  return std::unique_ptr<T>(::new (memory) T(std::forward<Args>(args)...));
}

// Starts GDI+ (version 1, no background thread suppression, no debug callback) on Start and
// shuts it down with the kept token on destruction. UI thread only; every GDI+ object must be
// gone before the owner is destroyed.
class GdiplusSession {
 public:
  GdiplusSession() = default;
  ~GdiplusSession();
  // Does nothing when already started.
  void Start();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;

  bool started() const { return status_ == Gdiplus::Ok; }

 private:
  ULONG_PTR token_ = 0;
  Gdiplus::Status status_ = Gdiplus::GenericError;
};

}  // namespace tavrin
