#include "error.h"

namespace toolgate {

using proc_macro::Delimiter;
using proc_macro::Group;
using proc_macro::Ident;
using proc_macro::Literal;
using proc_macro::Punct;
using proc_macro::Spacing;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

Error Error::group(Group group, std::string msg) {
  // The plain iterator, not the cursor: an invisible group is one token here.
  TokenStream::IntoIter trees = group.stream().into_iter();
  std::optional<TokenTree> first = trees.next();
  if (!first) return new2(group.span(), group.span(), std::move(msg));
  const Span begin = first->span();
  Span end = begin;
  while (std::optional<TokenTree> tree = trees.next()) end = tree->span();
  return new2(begin, end, std::move(msg));
}

TokenStream Error::into_compile_error() && {
  Punct bang('!', Spacing::Alone);
  bang.set_span(begin_);
  Literal message = Literal::string(std::move(msg_));
  message.set_span(end_);
  Group body(Delimiter::Brace, TokenStream(TokenTree(std::move(message))));
  body.set_span(end_);

  std::vector<TokenTree> trees;
  trees.reserve(3);
  trees.emplace_back(Ident("compile_error", begin_));
  trees.emplace_back(bang);
  trees.emplace_back(std::move(body));
  return TokenStream(std::move(trees));
}

}  // namespace toolgate
