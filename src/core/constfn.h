// Making a function item `const` by inserting the word into its tokens.
#ifndef TOOLGATE_CONSTFN_H_
#define TOOLGATE_CONSTFN_H_

#include <stdint.h>  // uint8_t

#include "arena.h"
#include "error.h"
#include "proc_macro.h"

namespace toolgate {

// The qualifiers that may stand between `const` and `fn`, in the order a
// signature allows them, lowest first. `Abi` is a literal after `extern`.
enum class Qualifiers : uint8_t { None, Async, Unsafe, Extern, Abi };

namespace qualifiers {
Qualifiers from_ident(const proc_macro::TokenTree& ident);
}  // namespace qualifiers

// `const` goes before the run of rising qualifiers that ends at the first
// top-level `fn`; it carries `span`. The invisible groups on the way to
// `fn` are kept around their new contents; from `fn` on every tree goes back
// as it came, but for the parentheses that rustc needs around some types.
Result<proc_macro::TokenStream> insert_const(Arena& arena, const proc_macro::TokenStream& item,
                                             proc_macro::Span span);

}  // namespace toolgate

#endif  // TOOLGATE_CONSTFN_H_
