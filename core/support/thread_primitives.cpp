// The few POSIX thread calls that the C++ exception support makes (the unwinder's table of
// registered frames, the emulated thread-local storage behind each thread's exception state, the
// emergency pool of exception objects, the library's one-time set-ups), made on Win32 primitives,
// for the program and the components that keep exceptions. The POSIX threads library would bring
// its whole thread machinery along for them (about 30 KB per file), and in the program a
// thread-exit callback that ran in every thread that ever threw or caught. Our threads are Win32
// threads (CreateThread); nothing of ours calls the POSIX layer.
//
// Every call these parts of the library make is defined here, so none of that library's objects
// is linked: if some code ever needs another of its symbols that also has a definition here, the
// link fails with "multiple definition" instead of growing silently.
#include <windows.h>

#include <errno.h>
#include <pthread.h>

// The C runtime's list of thread-local-storage destructors: it runs them for each thread that
// ends (the same service the compiler's Win32 thread support uses).
extern "C" int __mingwthr_key_dtor(DWORD key, void (*destructor)(void*));

namespace {

// pthread_once_t states.
constexpr LONG kOnceNotRun = PTHREAD_ONCE_INIT;
constexpr LONG kOnceRunning = 1;
constexpr LONG kOnceDone = 2;

// A mutex is a lock word kept in the pthread_mutex_t itself: free while it holds 0 or the static
// initialiser, kHeld while held. The library holds these for short stretches (a look-up in the
// table of frames, its first sorting); a waiter sleeps rather than spins, so that a holder of
// lower priority gets to run.
constexpr pthread_mutex_t kFree = 0;
constexpr pthread_mutex_t kHeld = 1;

volatile LONG* LockWord(pthread_mutex_t* mutex) {
  static_assert(sizeof(pthread_mutex_t) == sizeof(LONG), "a mutex is one lock word");
  return reinterpret_cast<volatile LONG*>(mutex);
}

}  // namespace

int pthread_once(pthread_once_t* once, void (*function)(void)) {
  volatile LONG* state = reinterpret_cast<volatile LONG*>(once);
  if (*state == kOnceDone)
    return 0;
  if (::InterlockedCompareExchange(state, kOnceRunning, kOnceNotRun) == kOnceNotRun) {
    function();
    ::InterlockedExchange(state, kOnceDone);
    return 0;
  }
  while (*state != kOnceDone)
    ::Sleep(1);
  return 0;
}

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*) {
  ::InterlockedExchange(LockWord(mutex), kFree);
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* mutex) {
  return *LockWord(mutex) == kHeld ? EBUSY : 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  volatile LONG* word = LockWord(mutex);
  for (;;) {
    const LONG seen = *word;
    if (seen != kHeld && ::InterlockedCompareExchange(word, kHeld, seen) == seen)
      return 0;
    ::Sleep(1);
  }
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  ::InterlockedExchange(LockWord(mutex), kFree);
  return 0;
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  const DWORD index = ::TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES)
    return EAGAIN;
  if (destructor && __mingwthr_key_dtor(index, destructor) != 0) {
    ::TlsFree(index);
    return ENOMEM;
  }
  *key = index;
  return 0;
}

// Neither call may change the thread's last Win32 error: the library reaches them while code
// between a failed call and its GetLastError() throws or catches.
void* pthread_getspecific(pthread_key_t key) {
  const DWORD error = ::GetLastError();
  void* value = ::TlsGetValue(key);
  ::SetLastError(error);
  return value;
}

int pthread_setspecific(pthread_key_t key, const void* value) {
  const DWORD error = ::GetLastError();
  const BOOL stored = ::TlsSetValue(key, const_cast<void*>(value));
  ::SetLastError(error);
  return stored ? 0 : ENOMEM;
}
