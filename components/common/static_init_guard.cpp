// Thread-safe initialisation of function-local statics for the components. The C++ library's own
// guard waits on a POSIX condition variable and reports a recursive initialisation by throwing,
// which brings the whole POSIX threads layer into every component (about 30 KB) and, where the
// component is built without exceptions, the unwinding machinery too.
#include <windows.h>

// One process-wide lock, reentrant for the thread that holds it (one static's initialiser may use
// another), serialises the initialisers. The compiler checks the guard's first byte before
// calling in, so the lock is only taken on first use.
namespace {

volatile LONG g_static_init_owner = 0;  // thread id of the holder, 0 when free
int g_static_init_depth = 0;            // changed only by the holder

void LockStaticInit() {
  const LONG self = static_cast<LONG>(::GetCurrentThreadId());
  if (g_static_init_owner == self) {
    ++g_static_init_depth;
    return;
  }
  while (::InterlockedCompareExchange(&g_static_init_owner, self, 0) != 0)
    ::Sleep(1);  // not Sleep(0): that would never let a holder of lower priority run
  g_static_init_depth = 1;
}

void UnlockStaticInit() {
  if (--g_static_init_depth == 0)
    ::InterlockedExchange(&g_static_init_owner, 0);
}

}  // namespace

extern "C" int __cxa_guard_acquire(long long* guard) {
  LockStaticInit();
  if (*reinterpret_cast<volatile char*>(guard) != 0) {
    UnlockStaticInit();
    return 0;  // another thread finished it while this one waited
  }
  return 1;  // the caller runs the initialiser, then releases (or aborts) the guard
}

extern "C" void __cxa_guard_release(long long* guard) {
  *reinterpret_cast<volatile char*>(guard) = 1;
  UnlockStaticInit();
}

extern "C" void __cxa_guard_abort(long long*) {
  UnlockStaticInit();
}
