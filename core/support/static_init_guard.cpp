// Thread-safe initialisation of function-local statics, linked into every file we ship. The C++
// library's own guard waits on a POSIX condition variable and reports a recursive initialisation
// by throwing, which brings the whole POSIX threads layer along: about 30 KB per file, and in the
// program a thread-exit callback of that layer in every thread that ever threw or caught.
//
// Each static has its own lock, kept in its guard: the 64-bit object the compiler gives it, whose
// first byte says "done" (the compiler reads that byte inline and calls in only while it is 0).
// The guard's second 32-bit word holds the id of the thread running the initialiser. A thread
// waits only for the static it needs, so an initialiser may use other statics and may wait for
// another thread that initialises a static of its own.
#include <windows.h>

#include <cstdlib>

namespace {

volatile char* DoneByte(long long* guard) {
  return reinterpret_cast<volatile char*>(guard);
}

volatile LONG* OwnerWord(long long* guard) {
  static_assert(sizeof(long long) == 2 * sizeof(LONG), "the guard holds the done byte and a word");
  return reinterpret_cast<volatile LONG*>(guard) + 1;
}

}  // namespace

extern "C" int __cxa_guard_acquire(long long* guard) {
  const LONG self = static_cast<LONG>(::GetCurrentThreadId());
  for (;;) {
    if (*DoneByte(guard) != 0)
      return 0;
    const LONG owner = ::InterlockedCompareExchange(OwnerWord(guard), self, 0);
    if (owner == 0) {
      // Another thread may have finished between the look at the done byte and taking the word.
      if (*DoneByte(guard) != 0) {
        ::InterlockedExchange(OwnerWord(guard), 0);
        return 0;
      }
      return 1;  // the caller runs the initialiser, then releases (or aborts) the guard
    }
    // The static's own initialiser needs the static: the C++ library ends the program too.
    if (owner == self)
      std::abort();
    ::Sleep(1);  // not Sleep(0): that would never let an initialiser of lower priority run
  }
}

extern "C" void __cxa_guard_release(long long* guard) {
  *DoneByte(guard) = 1;
  // A full barrier: a thread that finds the word free sees the done byte set.
  ::InterlockedExchange(OwnerWord(guard), 0);
}

extern "C" void __cxa_guard_abort(long long* guard) {
  // The initialiser threw: the static stays to be initialised by the next caller.
  ::InterlockedExchange(OwnerWord(guard), 0);
}
