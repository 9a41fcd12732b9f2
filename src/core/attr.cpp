#include "attr.h"

#include "iter.h"
#include "token.h"

namespace toolgate {
namespace attr {

using proc_macro::Span;
using proc_macro::TokenStream;

Result<Args> parse(TokenStream args) {
  IterImpl iter(std::move(args));
  Result<Expr> condition = expr::parse(iter);
  if (!condition.ok()) return std::move(condition.error());
  if (Status err = token::parse_punct(iter, ',')) return std::move(*err);
  if (!iter.peek()) return Error(Span::call_site(), "expected one or more attrs");

  if (std::optional<Span> span = token::parse_optional_keyword(iter, "const")) {
    token::parse_optional_punct(iter, ',');
    if (Status err = token::parse_end(iter)) return std::move(*err);
    return Args{std::move(condition.value()), Then::Const(*span)};
  }
  // Passed on unexamined: `cfg_attr` is the compiler's to diagnose.
  return Args{std::move(condition.value()), Then::Attribute(iter.drain())};
}

}  // namespace attr
}  // namespace toolgate
