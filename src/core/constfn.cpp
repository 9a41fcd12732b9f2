#include "constfn.h"

#include <vector>

#include "iter.h"

namespace toolgate {

using proc_macro::Ident;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

namespace qualifiers {

Qualifiers from_ident(const Ident& ident) {
  const std::string& text = ident.to_string();
  if (text == "async") return Qualifiers::Async;
  if (text == "unsafe") return Qualifiers::Unsafe;
  if (text == "extern") return Qualifiers::Extern;
  return Qualifiers::None;
}

}  // namespace qualifiers

Result<TokenStream> insert_const(TokenStream item, Span span) {
  IterImpl iter(std::move(item));
  TokenStream out;
  // Qualifiers read but not yet written: they follow `const` if `fn` comes next.
  std::vector<TokenTree> held;
  Qualifiers rank = Qualifiers::None;

  while (std::optional<TokenTree> tree = iter.next()) {
    const Ident* ident = tree->ident();
    if (ident && ident->to_string() == "fn") {
      out.extend(TokenTree(Ident("const", span)));
      for (TokenTree& qualifier : held) out.extend(std::move(qualifier));
      out.extend(std::move(*tree));
      out.extend(iter.drain());
      return out;
    }
    if (ident) {
      const Qualifiers q = qualifiers::from_ident(*ident);
      if (q > rank) {
        rank = q;
        held.push_back(std::move(*tree));
        continue;
      }
    } else if (tree->literal() && rank == Qualifiers::Extern) {
      rank = Qualifiers::Abi;
      held.push_back(std::move(*tree));
      continue;
    }
    rank = Qualifiers::None;
    for (TokenTree& qualifier : held) out.extend(std::move(qualifier));
    held.clear();
    out.extend(std::move(*tree));
  }
  return Error(span, "only allowed on a fn item");
}

}  // namespace toolgate
