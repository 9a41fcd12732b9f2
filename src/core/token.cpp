/*
 * Takes tokens one by one off an iterator shared with the caller, so a success leaves it just past
 * the token. `parse_punct`, `parse_literal` and `parse_end` advance before they test, so a wrong
 * token is used up too. The others peek first and leave it in place.
 */
#include "token.h"

namespace toolgate {
namespace token {

using proc_macro::Delimiter;
using proc_macro::Span;
using proc_macro::TokenTree;

Status parse_punct(IterImpl& iter, char ch) {
  const TokenTree* tree = iter.next();
  if (tree && tree->is_punct(ch)) return Status();
  // Has no terminating NUL, hence the explicit length below.
  const char text[] = {ch};
  return Error(tree ? tree->span : Span::call_site(),
               iter.arena().concat("expected `", Str(text, 1), "`"));
}

bool parse_optional_punct(IterImpl& iter, char ch) {
  const TokenTree* next = iter.peek();
  if (!next || !next->is_punct(ch)) return false;
  iter.next();
  return true;
}

Option<Span> parse_optional_keyword(IterImpl& iter, Str keyword) {
  const TokenTree* next = iter.peek();
  if (!next || !next->is_ident(keyword)) return {};
  iter.next();
  return some(next->span);
}

Result<const TokenTree*> parse_literal(IterImpl& iter) {
  const TokenTree* tree = iter.next();
  if (tree && tree->kind == TokenTree::Kind::Literal) return tree;
  return Error(tree ? tree->span : Span::call_site(), "expected literal");
}

Result<const TokenTree*> parse_paren(const TokenTree& introducer, IterImpl& iter) {
  const TokenTree* next = iter.peek();
  // With no token left to point at, the error falls on the keyword.
  if (!next) {
    return Error(introducer.span,
                 iter.arena().concat("expected `(` after `", introducer.text, "`"));
  }
  if (!next->is_group(Delimiter::Parenthesis)) return Error(next->span, "expected `(`");
  return iter.next();
}

const TokenTree* parse_optional_paren(IterImpl& iter) {
  const TokenTree* next = iter.peek();
  if (!next || !next->is_group(Delimiter::Parenthesis)) return nullptr;
  return iter.next();
}

Status parse_end(IterImpl& iter) {
  const TokenTree* tree = iter.next();
  if (!tree) return Status();
  return Error(tree->span, "unexpected token");
}

Option<uint64_t> parse_decimal(Str text, uint64_t max) {
  if (text.empty()) return {};
  uint64_t value = 0;
  for (size_t i = 0; i < text.len; ++i) {
    const char c = text.ptr[i];
    if (c < '0' || c > '9') return {};
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so `value` can't wrap. With `max` 65535 and `value` 6553, a 5
    // passes (6553) and a 6 is refused (6552). `digit > max` keeps the subtraction from wrapping
    // when `max` is below 9.
    if (digit > max || value > (max - digit) / 10) return {};
    value = value * 10 + digit;
  }
  return some(value);
}

}  // namespace token
}  // namespace toolgate
