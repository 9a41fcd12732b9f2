/*
 * Builds errors that cover a range of source and turns them into tokens that carry the message and
 * that range to the compiler.
 */
#include "error.h"

namespace toolgate {

using proc_macro::Delimiter;
using proc_macro::Spacing;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

Error Error::new2(Span begin, Span end, Str msg) {
  Error e(begin, msg);
  e.end = end;
  return e;
}

// Walks the top-level trees, keeping the first span and the last: for `2024 - 13 - 40` those of
// `2024` and `40`.
Error Error::group(Arena& arena, const TokenTree& group, Str msg) {
  // The plain iterator, not the cursor: an invisible group is one token here.
  TokenStream::IntoIter trees = group.stream.into_iter();
  const TokenTree* first = trees.next(arena);
  if (!first) return new2(group.span, group.span, msg);
  Span end = first->span;
  while (const TokenTree* tree = trees.next(arena)) end = tree->span;
  return new2(first->span, end, msg);
}

// The range travels in the spans: the name and `!` carry `begin`, the braces and the message
// `end`.
TokenStream Error::into_compile_error(Arena& arena) const {
  TokenStream out(arena, TokenTree::ident("compile_error", begin));
  out.extend(arena, TokenTree::punct('!', Spacing::Alone, begin));
  const TokenStream message(arena, TokenTree::string(msg, end));
  out.extend(arena, TokenTree::group(Delimiter::Brace, message, end));
  return out;
}

}  // namespace toolgate
