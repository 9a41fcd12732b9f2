#include "constfn.h"

#include "iter.h"

namespace toolgate {

using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

namespace qualifiers {

Qualifiers from_ident(const TokenTree& ident) {
  const Str text = ident.text;
  if (text == "async") return Qualifiers::Async;
  if (text == "unsafe") return Qualifiers::Unsafe;
  if (text == "extern") return Qualifiers::Extern;
  return Qualifiers::None;
}

}  // namespace qualifiers

Result<TokenStream> insert_const(Arena& arena, const TokenStream& item, Span span) {
  IterImpl iter(arena, item);
  TokenStream out;
  // Qualifiers read but not yet written: they follow `const` if `fn` comes next.
  Vec<const TokenTree*> held{};
  Qualifiers rank = Qualifiers::None;

  while (const TokenTree* tree = iter.next()) {
    if (tree->is_ident("fn")) {
      out.extend(arena, TokenTree::ident("const", span));
      for (uint32_t i = 0; i < held.len; ++i) out.extend(arena, *held.data[i]);
      out.extend(arena, *tree);
      out.extend(arena, iter.drain());
      return out;
    }
    if (tree->kind == TokenTree::Kind::Ident) {
      const Qualifiers q = qualifiers::from_ident(*tree);
      if (q > rank) {
        rank = q;
        held.push(arena, tree);
        continue;
      }
    } else if (tree->kind == TokenTree::Kind::Literal && rank == Qualifiers::Extern) {
      rank = Qualifiers::Abi;
      held.push(arena, tree);
      continue;
    }
    rank = Qualifiers::None;
    for (uint32_t i = 0; i < held.len; ++i) out.extend(arena, *held.data[i]);
    truncate_buffer(held.data, &held.len, 0);
    out.extend(arena, *tree);
  }
  return Error(span, "only allowed on a fn item");
}

}  // namespace toolgate
