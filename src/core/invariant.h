// Checks of the library's own invariants, on in test builds only.
//
// TOOLGATE_ASSERT(cond) stops the process when `cond` is false in a build
// that defines TOOLGATE_ASSERTIONS (the unit tests and the fuzz targets), for
// every unit that includes the library's headers or none, since inline
// functions in those headers check too.
// Elsewhere it compiles to nothing and `cond` is never evaluated, so what
// users build carries no code and no symbol for it. Not <assert.h>: its
// `assert` is on unless NDEBUG is defined, which no build of a dependency
// does, and it would add the C library's assertion handler to the symbols
// that every user's link must resolve.
#ifndef TOOLGATE_INVARIANT_H_
#define TOOLGATE_INVARIANT_H_

#ifdef TOOLGATE_ASSERTIONS

#include <stdio.h>   // fprintf, in test builds only
#include <stdlib.h>  // abort, in test builds only

namespace toolgate {

[[noreturn]] inline void invariant_failed(const char* cond, const char* file, int line) {
  fprintf(stderr, "%s:%d: toolgate invariant failed: %s\n", file, line, cond);
  abort();
}

}  // namespace toolgate

#define TOOLGATE_ASSERT(cond) \
  ((cond) ? (void)0 : ::toolgate::invariant_failed(#cond, __FILE__, __LINE__))

#else

// Unevaluated, so a name used only here still counts as used.
#define TOOLGATE_ASSERT(cond) ((void)sizeof((cond) ? 1 : 0))

#endif

#endif  // TOOLGATE_INVARIANT_H_
