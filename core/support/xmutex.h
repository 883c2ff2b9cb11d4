// The program's only lock: an unnamed platform mutex, created unowned. Used as a plain lock
// (never re-entered); lock and unlock do nothing when the mutex could not be created.
#pragma once

#include <windows.h>

namespace tavrin {

class CXMutex {
 public:
  CXMutex();
  virtual ~CXMutex();
  CXMutex(const CXMutex&) = delete;
  CXMutex& operator=(const CXMutex&) = delete;

  // Waits without time limit.
  void Lock();
  void Unlock();

 private:
  HANDLE mutex_ = nullptr;
};

// Holds a CXMutex for one scope.
class CXMutexLock {
 public:
  explicit CXMutexLock(CXMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~CXMutexLock() { mutex_.Unlock(); }
  CXMutexLock(const CXMutexLock&) = delete;
  CXMutexLock& operator=(const CXMutexLock&) = delete;

 private:
  CXMutex& mutex_;
};

}  // namespace tavrin
