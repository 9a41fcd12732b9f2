/*
 * Reads a selector, a comma and then `const` or attributes from one iterator, each step starting
 * where the last one stopped.
 */
#include "attr.h"

#include "iter.h"
#include "token.h"

namespace toolgate {
namespace attr {

using proc_macro::Span;
using proc_macro::TokenStream;

Result<Args> parse(Arena& arena, const TokenStream& args) {
  IterImpl iter(arena, args);
  Result<Expr> condition = expr::parse(iter);
  if (!condition.ok) return condition.error;
  const Status comma = token::parse_punct(iter, ',');
  if (comma.failed) return comma.error;
  // Also reached once the arena has failed, since streams then read as ended.
  if (!iter.peek()) return Error(Span::call_site(), "expected one or more attrs");

  constexpr Str keyword = "const"_s;
  const Option<Span> word = token::parse_optional_keyword(iter, keyword);
  // From here nothing can become an attribute list: whatever follows the optional comma goes to
  // parse_end.
  if (word.has) {
    token::parse_optional_punct(iter, ',');
    const Status end = token::parse_end(iter);
    if (end.failed) return end.error;
    return Args{condition.value, Then::Const(word.value)};
  }
  // Passed on unexamined: `cfg_attr` is the compiler's to diagnose.
  return Args{condition.value, Then::Attribute(iter.drain())};
}

}  // namespace attr
}  // namespace toolgate
