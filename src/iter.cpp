/*
 * Walks a stream as one flat sequence, entering undelimited groups through a stack of iterators,
 * innermost on top. `next` serves the peeked token first, which keeps the order intact for `peek`
 * and `drain`.
 */
#include "iter.h"

#include <utility>

namespace toolgate {

using proc_macro::Delimiter;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

IterImpl::IterImpl(TokenStream stream) { stack_.push_back(std::move(stream).into_iter()); }

std::optional<TokenTree> IterImpl::next() {
  if (peeked_) {
    std::optional<TokenTree> tree = std::move(peeked_);
    // A moved-from optional still counts as set, so without this the next call would return a
    // hollow token.
    peeked_.reset();
    return tree;
  }
  while (!stack_.empty()) {
    std::optional<TokenTree> tree = stack_.back().next();
    if (!tree) {
      stack_.pop_back();
      continue;
    }
    proc_macro::Group* group = tree->group();
    if (group && group->delimiter() == Delimiter::None) {
      // Entered only now that the cursor reaches it, never ahead of time.
      stack_.push_back(std::move(*group).stream().into_iter());
      continue;
    }
    return tree;
  }
  return std::nullopt;
}

const TokenTree* IterImpl::peek() {
  if (!peeked_) peeked_ = next();
  // Points into the slot: read it before calling `next` or `drain`.
  return peeked_ ? &*peeked_ : nullptr;
}

TokenStream IterImpl::drain() {
  TokenStream rest;
  while (std::optional<TokenTree> tree = next()) rest.extend(std::move(*tree));
  return rest;
}

}  // namespace toolgate
