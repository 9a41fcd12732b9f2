#include "iter.h"

#include <utility>

namespace toolgate {

using proc_macro::Delimiter;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

IterImpl::IterImpl(TokenStream stream) : input_(std::move(stream).into_iter()) {}

std::optional<TokenTree> IterImpl::next() {
  if (peeked_) {
    std::optional<TokenTree> tree = std::move(peeked_);
    peeked_.reset();
    return tree;
  }
  while (!ended_) {
    std::optional<TokenTree> tree = entered_.empty() ? input_.next() : entered_.back().next();
    if (!tree) {
      if (entered_.empty()) {
        ended_ = true;
      } else {
        entered_.pop_back();
      }
      continue;
    }
    proc_macro::Group* group = tree->group();
    if (group && group->delimiter() == Delimiter::None) {
      // Entered only now that the cursor reaches it, never ahead of time.
      entered_.push_back(std::move(*group).stream().into_iter());
      continue;
    }
    return tree;
  }
  return std::nullopt;
}

const TokenTree* IterImpl::peek() {
  if (!peeked_) peeked_ = next();
  return peeked_ ? &*peeked_ : nullptr;
}

TokenStream IterImpl::drain() {
  TokenStream rest;
  while (std::optional<TokenTree> tree = next()) rest.extend(std::move(*tree));
  return rest;
}

}  // namespace toolgate
