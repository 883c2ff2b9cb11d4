/*
 * Every call checks the handle because CreateMutexW returns null on failure; the destructor closes
 * only a handle that was created.
 */
#include "core/support/xmutex.h"

namespace tavrin {

CXMutex::CXMutex() : mutex_(::CreateMutexW(nullptr, FALSE, nullptr)) {}

CXMutex::~CXMutex() {
  if (mutex_)
    ::CloseHandle(mutex_);
}

void CXMutex::Lock() {
  if (mutex_)
    ::WaitForSingleObject(mutex_, INFINITE);
}

void CXMutex::Unlock() {
  if (mutex_)
    ::ReleaseMutex(mutex_);
}

}  // namespace tavrin
