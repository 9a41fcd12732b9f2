#include "iter.h"

namespace toolgate {

using proc_macro::Delimiter;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

IterImpl::IterImpl(Arena& arena, const TokenStream& stream) : arena_(arena), input_(stream) {}

IterImpl::IterImpl(Arena& arena, const TokenTree* at, const TokenTree* end)
    : arena_(arena), input_(at, end) {}

const TokenTree* IterImpl::next() {
  if (peeked_) {
    peeked_ = false;
    return next_;
  }
  // Outside invisible groups and not at one, the step is the input's next.
  if (entered_.len == 0) {
    const TokenTree* tree = input_.next(arena_);
    // `is_group(Delimiter::None)` spelt out here and in `step`: at -O0, as
    // users build the library, the accessor is a call for every tree.
    if (!tree || tree->kind != TokenTree::Kind::Group || tree->delimiter != Delimiter::None) {
      return tree;
    }
    if (!entered_.push(arena_, TokenStream::IntoIter(tree->stream))) return nullptr;
  }
  for (;;) {
    const Step step = this->step();
    if (step.kind == Step::Kind::Token) return step.tree;
    if (step.kind == Step::Kind::End) return nullptr;
  }
}

IterImpl::Step IterImpl::step() {
  TOOLGATE_ASSERT(!peeked_);
  const uint32_t depth = entered_.len;
  const TokenTree* tree = depth == 0 ? input_.next(arena_) : entered_.data[depth - 1].next(arena_);
  if (!tree) {
    if (depth == 0) return Step{Step::Kind::End, nullptr};
    truncate_buffer(entered_.data, &entered_.len, depth - 1, sizeof *entered_.data);
    return Step{Step::Kind::Leave, nullptr};
  }
  if (tree->kind == TokenTree::Kind::Group && tree->delimiter == Delimiter::None) {
    // Entered only now that the cursor reaches it, never ahead of time. A
    // failed push leaves the group unread; the failure ends the call.
    if (!entered_.push(arena_, TokenStream::IntoIter(tree->stream))) {
      return Step{Step::Kind::End, nullptr};
    }
    return Step{Step::Kind::Enter, tree};
  }
  return Step{Step::Kind::Token, tree};
}

const TokenTree* IterImpl::peek() {
  if (!peeked_) {
    // The end is kept too: `next_` is then null with `peeked_` set, and the following next()
    // returns that null without reading.
    next_ = next();
    peeked_ = true;
  }
  return next_;
}

const TokenTree* IterImpl::next_slice_in_level(const TokenTree** end) {
  TOOLGATE_ASSERT(!peeked_);
  const uint32_t depth = entered_.len;
  TokenStream::IntoIter& level = depth == 0 ? input_ : entered_.data[depth - 1];
  const TokenTree* tree = level.next_slice(arena_, end);
  if (!tree && depth != 0) {
    truncate_buffer(entered_.data, &entered_.len, depth - 1, sizeof *entered_.data);
  }
  return tree;
}

uint32_t IterImpl::level_size_hint() const {
  const uint32_t depth = entered_.len;
  return (depth == 0 ? input_ : entered_.data[depth - 1]).size_hint();
}

TokenStream IterImpl::drain() {
  TokenStream rest;
  while (const TokenTree* tree = next()) rest.extend(arena_, *tree);
  return rest;
}

}  // namespace toolgate
