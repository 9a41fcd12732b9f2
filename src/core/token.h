// Single-token readers. `parse_…` requires its token and fails with a fixed
// message; `parse_optional_…` consumes only on a match and never fails.
#ifndef TOOLGATE_TOKEN_H_
#define TOOLGATE_TOKEN_H_

#include <stdint.h>  // uint64_t

#include "arena.h"
#include "error.h"
#include "iter.h"
#include "proc_macro.h"

namespace toolgate {
namespace token {

Status parse_punct(IterImpl& iter, char ch);
bool parse_optional_punct(IterImpl& iter, char ch);
Option<proc_macro::Span> parse_optional_keyword(IterImpl& iter, Str keyword);
Result<const proc_macro::TokenTree*> parse_literal(IterImpl& iter);
// A parenthesised group after the keyword `introducer`.
Result<const proc_macro::TokenTree*> parse_paren(const proc_macro::TokenTree& introducer,
                                                 IterImpl& iter);
const proc_macro::TokenTree* parse_optional_paren(IterImpl& iter);
Status parse_end(IterImpl& iter);

// The text of a literal read as an unsigned decimal: one or more ASCII digits,
// leading zeros allowed, nothing else, at most `max`.
Option<uint64_t> parse_decimal(Str text, uint64_t max);

}  // namespace token
}  // namespace toolgate

#endif  // TOOLGATE_TOKEN_H_
