// The other half of the library (see toolgate0.cpp).

#include "../core/bridge.cpp"
#include "../core/date.cpp"
#include "../core/expand.cpp"
#include "../core/iter.cpp"
#include "../core/lib.cpp"
#include "../core/proc_macro.cpp"
#include "../core/select.cpp"
#include "../core/time.cpp"
