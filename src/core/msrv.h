// What clippy judges gated code by. Its MSRV lints (`incompatible_msrv` above
// all) hold code to the package's rust-version; code that a gate keeps only
// on newer compilers needs no more than the lowest release on which its
// selector can hold, and says so with `#[clippy::msrv = "1.Y"]`, which rustc
// 1.63 and newer accept on items and statements and ignore otherwise.
#ifndef TOOLGATE_MSRV_H_
#define TOOLGATE_MSRV_H_

#include <stdint.h>  // uint32_t

#include "arena.h"
#include "expr.h"
#include "proc_macro.h"

namespace toolgate {
namespace msrv {

// A release 1.minor.patch as one number that orders as releases do:
// minor << 16 | patch.
using Number = uint32_t;

// The lowest release on which `expr` holds on some compiler, of any channel
// and, for a nightly, of any date; 0 (1.0.0) when nothing higher can be
// claimed, also when the selector names more releases and dates than are
// worth the search.
Number lowest(const Expr& expr);

// A rust-version as cargo hands it over: `1`, `1.63` or `1.63.0`.
Option<Number> parse_rust_version(Str text);

// Whether the lowest release of `expr` can lie above 1.63: only when one of
// the releases that it names does, or the one after an exact release. The
// one question that a kept item asks when it needs no attribute, so it walks
// the selector and nothing more.
bool may_raise(const Expr& expr);

// `#[clippy::msrv = "…"]` at the call site, for code kept where `expr`
// holds and none of `passed` does: the lowest release on which that can be,
// when it lies above the package's rust-version (CARGO_PKG_RUST_VERSION,
// which cargo sets for rustc, empty when the package sets none). Empty
// otherwise, and when that release is 1.63 or lower: no compiler older than
// 1.63 builds toolgate, so none that builds the package tells such a gate
// apart. Only then is the environment read.
proc_macro::TokenStream attribute(Arena& arena, const Expr& expr, const Vec<Expr>& passed);

}  // namespace msrv
}  // namespace toolgate

#endif  // TOOLGATE_MSRV_H_
