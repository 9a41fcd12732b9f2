#include "expand.h"

#include <string>

#include "constfn.h"
#include "expr.h"
#include "iter.h"
#include "token.h"
#include "version.h"

namespace toolgate {
namespace expand {

using proc_macro::Delimiter;
using proc_macro::Group;
using proc_macro::Ident;
using proc_macro::Punct;
using proc_macro::Spacing;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

namespace {

// One selector and nothing after it.
Result<bool> decide(TokenStream selector) {
  IterImpl iter(std::move(selector));
  Result<Expr> expr = expr::parse(iter);
  if (!expr.ok()) return std::move(expr.error());
  if (Status err = token::parse_end(iter)) return std::move(*err);
  return expr.value().eval(TOOLGATE);
}

}  // namespace

Result<TokenStream> try_cfg(const char* keyword, TokenStream args, TokenStream item) {
  TokenStream selector(TokenTree(Ident(keyword, Span::call_site())));
  if (!args.is_empty()) selector.extend(TokenTree(Group(Delimiter::Parenthesis, std::move(args))));
  Result<bool> holds = decide(std::move(selector));
  if (!holds.ok()) return std::move(holds.error());
  // The item is never read: it goes back as the very stream received.
  return holds.value() ? std::move(item) : TokenStream();
}

TokenStream cfg(const char* keyword, TokenStream args, TokenStream item) {
  Result<TokenStream> out = try_cfg(keyword, std::move(args), std::move(item));
  if (!out.ok()) return std::move(out.error()).into_compile_error();
  return std::move(out.value());
}

Result<TokenStream> try_cfg_macro(TokenStream input) {
  Result<bool> holds = decide(std::move(input));
  if (!holds.ok()) return std::move(holds.error());
  return TokenStream(TokenTree(Ident(holds.value() ? "true" : "false", Span::call_site())));
}

Result<TokenStream> try_attr(Args args, TokenStream item) {
  if (!args.condition.eval(TOOLGATE)) return item;
  if (args.then.kind() == Then::Kind::Const) return insert_const(std::move(item), args.then.span());

  // #[cfg_attr(all(), ATTRS)]: `all()` always holds, so the compiler applies
  // ATTRS as written, at their own spans.
  TokenStream predicate_and_attrs;
  predicate_and_attrs.extend(TokenTree(Ident("all", Span::call_site())));
  predicate_and_attrs.extend(TokenTree(Group(Delimiter::Parenthesis, TokenStream())));
  predicate_and_attrs.extend(TokenTree(Punct(',', Spacing::Alone)));
  predicate_and_attrs.extend(std::move(args.then.attrs()));

  TokenStream cfg_attr(TokenTree(Ident("cfg_attr", Span::call_site())));
  cfg_attr.extend(TokenTree(Group(Delimiter::Parenthesis, std::move(predicate_and_attrs))));

  TokenStream out(TokenTree(Punct('#', Spacing::Alone)));
  out.extend(TokenTree(Group(Delimiter::Bracket, std::move(cfg_attr))));
  out.extend(std::move(item));
  return out;
}

}  // namespace expand
}  // namespace toolgate
