// The whole library as one unit: what the build compiles on one job. Every
// source of src/core once; tests/units.rs checks that none is missing.

#include "../core/arena.cpp"
#include "../core/attr.cpp"
#include "../core/bound.cpp"
#include "../core/bridge.cpp"
#include "../core/constfn.cpp"
#include "../core/date.cpp"
#include "../core/error.cpp"
#include "../core/expand.cpp"
#include "../core/expr.cpp"
#include "../core/iter.cpp"
#include "../core/lib.cpp"
#include "../core/proc_macro.cpp"
#include "../core/release.cpp"
#include "../core/time.cpp"
#include "../core/token.cpp"
#include "../core/version.cpp"
