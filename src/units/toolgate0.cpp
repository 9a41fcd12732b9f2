// One of the two halves of the library that the build compiles at once on
// more than one job, this one while the compiler's version is still being
// read: it needs nothing of that version. With toolgate1.cpp, every source of
// src/core once; tests/units.rs checks that none is missing.

#include "../core/arena.cpp"
#include "../core/bound.cpp"
#include "../core/constfn.cpp"
#include "../core/error.cpp"
#include "../core/expr.cpp"
#include "../core/lib.cpp"
#include "../core/msrv.cpp"
#include "../core/release.cpp"
#include "../core/token.cpp"
