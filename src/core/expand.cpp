#include "expand.h"

#include "constfn.h"
#include "expr.h"
#include "iter.h"
#include "msrv.h"
#include "token.h"
#include "version.h"

namespace toolgate {
namespace expand {

using proc_macro::Delimiter;
using proc_macro::Spacing;
using proc_macro::TokenTree;

Result<Expr> parse_selector(Arena& arena, const TokenStream& selector) {
  IterImpl iter(arena, selector);
  Result<Expr> expr = expr::parse(iter);
  if (!expr.ok) return expr.error;
  const Status end = token::parse_end(iter);
  if (end.failed) return end.error;
  return expr.value;
}

Result<Expr> parse_attribute(Arena& arena, Str keyword, const TokenStream& args) {
  // Neither the keyword nor the group around the arguments is put in a
  // stream: the parser reads the one and then a cursor over the other.
  const TokenTree word = TokenTree::ident(keyword);
  // Every selector but `beta` reads its arguments whole whenever there are
  // any: fetched now, they answer whether they are empty without a question
  // to the compiler. `beta` takes none, and only asks whether there are any.
  constexpr Str beta = "beta"_s;
  const TokenStream fetched = keyword == beta ? args : args.fetched(arena);
  const TokenTree group = TokenTree::group(Delimiter::Parenthesis, fetched);
  IterImpl rest(arena, &group, fetched.is_empty(arena) ? &group : &group + 1);
  Result<Expr> expr = expr::parse_after(word, rest);
  if (!expr.ok) return expr.error;
  const Status end = token::parse_end(rest);
  if (end.failed) return end.error;
  return expr.value;
}

Result<TokenStream> try_cfg(Arena& arena, Str keyword, const TokenStream& args,
                            const TokenStream& item) {
  const Result<Expr> expr = parse_attribute(arena, keyword, args);
  if (!expr.ok) return expr.error;
  if (!expr.value.eval(TOOLGATE)) return TokenStream();
  // The item is never read: it goes back as the very stream received,
  // behind clippy's MSRV for it when the package has one to raise.
  if (!msrv::may_raise(expr.value)) return item;
  TokenStream out = msrv::attribute(arena, expr.value, Vec<Expr>{});
  if (out.entries.len == 0) return item;
  out.extend(arena, item);
  return out;
}

TokenStream cfg(Arena& arena, Str keyword, const TokenStream& args, const TokenStream& item) {
  Result<TokenStream> out = try_cfg(arena, keyword, args, item);
  if (!out.ok) return out.error.into_compile_error(arena);
  return out.value;
}

Result<TokenStream> try_cfg_macro(Arena& arena, const TokenStream& input) {
  const Result<Expr> expr = parse_selector(arena, input);
  if (!expr.ok) return expr.error;
  return TokenStream(arena, TokenTree::ident(expr.value.eval(TOOLGATE) ? "true" : "false"));
}

Result<TokenStream> try_attr(Arena& arena, const Args& args, const TokenStream& item) {
  if (!args.condition.eval(TOOLGATE)) return item;
  if (args.then.kind == Then::Kind::Const) return insert_const(arena, item, args.then.span);

  // #[cfg_attr(all(), ATTRS)]: `all()` always holds, so the compiler applies
  // ATTRS as written, at their own spans.
  TokenStream predicate_and_attrs(arena, TokenTree::ident("all"));
  predicate_and_attrs.extend(arena, TokenTree::group(Delimiter::Parenthesis, TokenStream()));
  predicate_and_attrs.extend(arena, TokenTree::punct(',', Spacing::Alone));
  predicate_and_attrs.extend(arena, args.then.attrs);

  TokenStream cfg_attr(arena, TokenTree::ident("cfg_attr"));
  cfg_attr.extend(arena, TokenTree::group(Delimiter::Parenthesis, predicate_and_attrs));

  TokenStream out(arena, TokenTree::punct('#', Spacing::Alone));
  out.extend(arena, TokenTree::group(Delimiter::Bracket, cfg_attr));
  out.extend(arena, item);
  return out;
}

}  // namespace expand
}  // namespace toolgate
