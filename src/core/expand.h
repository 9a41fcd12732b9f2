// What the macros produce once their arguments are read.
#ifndef TOOLGATE_EXPAND_H_
#define TOOLGATE_EXPAND_H_

#include "arena.h"
#include "attr.h"
#include "error.h"
#include "expr.h"
#include "proc_macro.h"

namespace toolgate {
namespace expand {

using proc_macro::TokenStream;

// One selector and nothing after it, as every selector macro reads it.
Result<Expr> parse_selector(Arena& arena, const TokenStream& selector);
// The selector of an attribute named `keyword`, as parse_selector reads the
// keyword followed by the arguments in parentheses when there are any.
Result<Expr> parse_attribute(Arena& arena, Str keyword, const TokenStream& args);

// A selector attribute named `keyword`: the item as received, or nothing;
// a kept item behind `#[clippy::msrv = …]` when msrv::attribute gives one.
TokenStream cfg(Arena& arena, Str keyword, const TokenStream& args, const TokenStream& item);
Result<TokenStream> try_cfg(Arena& arena, Str keyword, const TokenStream& args,
                            const TokenStream& item);

// The body of `cfg!`: `true` or `false`.
Result<TokenStream> try_cfg_macro(Arena& arena, const TokenStream& input);

// `attr` after its arguments are read: the item, behind `#[cfg_attr(all(), …)]`
// or made `const` when the selector holds.
Result<TokenStream> try_attr(Arena& arena, const Args& args, const TokenStream& item);

}  // namespace expand
}  // namespace toolgate

#endif  // TOOLGATE_EXPAND_H_
