// The other half of the library (see toolgate0.cpp), started once the
// compiler's version is known: version.cpp, which holds it, is here.

#include "../core/attr.cpp"
#include "../core/bridge.cpp"
#include "../core/date.cpp"
#include "../core/expand.cpp"
#include "../core/iter.cpp"
#include "../core/proc_macro.cpp"
#include "../core/select.cpp"
#include "../core/time.cpp"
#include "../core/version.cpp"
