// `select!`: arms `SELECTOR => { TOKENS }`, commas between them optional, an
// optional `_` arm last. The first arm whose selector holds gives its tokens
// as they came, unparsed; none, and no `_`: nothing.
#ifndef TOOLGATE_SELECT_H_
#define TOOLGATE_SELECT_H_

#include "arena.h"
#include "error.h"
#include "proc_macro.h"

namespace toolgate {
namespace select {

Result<proc_macro::TokenStream> try_select(Arena& arena, const proc_macro::TokenStream& input);

// `tokens` with `attr` before each item and `let` statement of its top level
// that can be told from its first tokens and whose end can be found; every
// tree of `tokens` as it came. Where that is unsure, nothing is put: past
// the next top-level `;`, a new statement surely begins.
proc_macro::TokenStream before_items(Arena& arena, const proc_macro::TokenStream& tokens,
                                     const proc_macro::TokenStream& attr);

}  // namespace select
}  // namespace toolgate

#endif  // TOOLGATE_SELECT_H_
