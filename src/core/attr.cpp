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
  if (!condition.ok()) return condition.error();
  if (Status err = token::parse_punct(iter, ',')) return *err;
  if (!iter.peek()) return Error(Span::call_site(), "expected one or more attrs");

  if (Option<Span> span = token::parse_optional_keyword(iter, "const")) {
    token::parse_optional_punct(iter, ',');
    if (Status err = token::parse_end(iter)) return *err;
    return Args{condition.value(), Then::Const(*span)};
  }
  // Passed on unexamined: `cfg_attr` is the compiler's to diagnose.
  return Args{condition.value(), Then::Attribute(iter.drain())};
}

}  // namespace attr
}  // namespace toolgate
