// One of the two halves of the library that the build compiles at once on
// more than one job. With toolgate1.cpp, every source of src/core once;
// tests/units.rs checks that none is missing. The halves are balanced by
// the compiler's work, since the build waits for the larger: clang++ 14
// 0.324e9 instructions for this one, 0.316e9 for the other (g++ 12 0.66e9,
// 0.67e9).

#include "../core/arena.cpp"
#include "../core/attr.cpp"
#include "../core/bound.cpp"
#include "../core/constfn.cpp"
#include "../core/error.cpp"
#include "../core/expr.cpp"
#include "../core/msrv.cpp"
#include "../core/release.cpp"
#include "../core/token.cpp"
