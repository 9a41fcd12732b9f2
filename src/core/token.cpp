#include "token.h"

#include <string>

namespace toolgate {
namespace token {

using proc_macro::Delimiter;
using proc_macro::Group;
using proc_macro::Literal;
using proc_macro::Span;
using proc_macro::TokenTree;

namespace {

bool is_punct(const TokenTree& tree, char ch) {
  const proc_macro::Punct* punct = tree.punct();
  return punct && punct->as_char() == ch;
}

bool is_paren(const TokenTree& tree) {
  const Group* group = tree.group();
  return group && group->delimiter() == Delimiter::Parenthesis;
}

}  // namespace

Status parse_punct(IterImpl& iter, char ch) {
  std::optional<TokenTree> tree = iter.next();
  if (tree && is_punct(*tree, ch)) return std::nullopt;
  return Error(tree ? tree->span() : Span::call_site(), std::string("expected `") + ch + "`");
}

bool parse_optional_punct(IterImpl& iter, char ch) {
  const TokenTree* next = iter.peek();
  if (!next || !is_punct(*next, ch)) return false;
  iter.next();
  return true;
}

std::optional<Span> parse_optional_keyword(IterImpl& iter, const char* keyword) {
  const TokenTree* next = iter.peek();
  if (!next || !next->ident() || next->ident()->to_string() != keyword) return std::nullopt;
  const Span span = next->span();
  iter.next();
  return span;
}

Result<Literal> parse_literal(IterImpl& iter) {
  std::optional<TokenTree> tree = iter.next();
  if (tree && tree->literal()) return std::move(*tree->literal());
  return Error(tree ? tree->span() : Span::call_site(), "expected literal");
}

Result<Group> parse_paren(const proc_macro::Ident& introducer, IterImpl& iter) {
  const TokenTree* next = iter.peek();
  if (!next) return Error(introducer.span(), "expected `(` after `" + introducer.to_string() + "`");
  if (!is_paren(*next)) return Error(next->span(), "expected `(`");
  return std::move(*iter.next()->group());
}

std::optional<Group> parse_optional_paren(IterImpl& iter) {
  const TokenTree* next = iter.peek();
  if (!next || !is_paren(*next)) return std::nullopt;
  return std::move(*iter.next()->group());
}

Status parse_end(IterImpl& iter) {
  std::optional<TokenTree> tree = iter.next();
  if (!tree) return std::nullopt;
  return Error(tree->span(), "unexpected token");
}

std::optional<uint64_t> parse_decimal(const std::string& text, uint64_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace token
}  // namespace toolgate
