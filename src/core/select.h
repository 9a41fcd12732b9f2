// `select!`: arms `SELECTOR => { TOKENS }`, commas between them optional, an
// optional `_` arm last. The first arm whose selector holds gives its tokens
// as they came, unparsed; none, and no `_`: nothing.
#ifndef TOOLGATE_SELECT_H_
#define TOOLGATE_SELECT_H_

#include "arena.h"
#include "error.h"
#include "expr.h"
#include "iter.h"
#include "proc_macro.h"

namespace toolgate {
namespace select {

Result<proc_macro::TokenStream> try_select(Arena& arena, const proc_macro::TokenStream& input);

// One arm as the macro reads it; the command-line tool reads a select with
// it, so that a malformed one gives the macro's own message.
struct Arm {
  Expr selector;  // `all()` for `_`
  bool wildcard;
  proc_macro::Span first;  // the selector's first token, or `_`
  proc_macro::Span arrow;  // the `=` of `=>`
  const proc_macro::TokenTree* body;
};

// The arm at `iter`, which is not at its end; `after_wildcard`: a `_` arm
// came before it.
Status parse_arm(IterImpl& iter, bool after_wildcard, Arm* arm);

// `tokens` with `attr` before each item and `let` statement of its top level
// that can be told from its first tokens and whose end can be found; every
// tree of `tokens` as it came. Where that is unsure, nothing is put: past
// the next top-level `;`, a new statement surely begins.
proc_macro::TokenStream before_items(Arena& arena, const proc_macro::TokenStream& tokens,
                                     const proc_macro::TokenStream& attr);

}  // namespace select
}  // namespace toolgate

#endif  // TOOLGATE_SELECT_H_
