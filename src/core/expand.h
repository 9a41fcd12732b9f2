// What the macros produce once their arguments are read.
#ifndef TOOLGATE_EXPAND_H_
#define TOOLGATE_EXPAND_H_

#include "attr.h"
#include "error.h"
#include "proc_macro.h"

namespace toolgate {
namespace expand {

// A selector attribute named `keyword`: the item as received, or nothing.
proc_macro::TokenStream cfg(const char* keyword, proc_macro::TokenStream args,
                            proc_macro::TokenStream item);
Result<proc_macro::TokenStream> try_cfg(const char* keyword, proc_macro::TokenStream args,
                                        proc_macro::TokenStream item);

// The body of `cfg!`: `true` or `false`.
Result<proc_macro::TokenStream> try_cfg_macro(proc_macro::TokenStream input);

// `attr` after its arguments are read: the item, behind `#[cfg_attr(all(), …)]`
// or made `const` when the selector holds.
Result<proc_macro::TokenStream> try_attr(Args args, proc_macro::TokenStream item);

}  // namespace expand
}  // namespace toolgate

#endif  // TOOLGATE_EXPAND_H_
