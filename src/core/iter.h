// The token cursor: one token of lookahead, invisible groups seen through.
#ifndef TOOLGATE_ITER_H_
#define TOOLGATE_ITER_H_

#include <stdint.h>  // uint8_t, uint32_t

#include "arena.h"
#include "proc_macro.h"

namespace toolgate {

class IterImpl {
 public:
  // `iter::new`.
  IterImpl(Arena& arena, const proc_macro::TokenStream& stream);
  // Over the trees from `at` to `end`, which outlive the cursor and what it
  // hands out.
  IterImpl(Arena& arena, const proc_macro::TokenTree* at, const proc_macro::TokenTree* end);
  IterImpl(const IterImpl&) = delete;
  IterImpl& operator=(const IterImpl&) = delete;

  // Never an invisible group: its contents are handed out in its place.
  // Null at the end. The tree stays valid for the whole call.
  const proc_macro::TokenTree* next();
  const proc_macro::TokenTree* peek();
  // Everything still to come, as repeated `next` would yield it.
  proc_macro::TokenStream drain();

  // For a caller that rebuilds the invisible groups it reads through: one
  // step of `next`, which also tells where the cursor enters such a group and
  // where it leaves one. Not to be mixed with a pending `peek`.
  struct Step {
    enum class Kind : uint8_t { Token, Enter, Leave, End };
    Kind kind;
    const proc_macro::TokenTree* tree;  // Token; Enter: the group
  };
  Step step();
  // How many invisible groups the cursor is inside.
  uint32_t depth() const { return entered_.len; }
  // The next trees of the innermost group entered, or of the input, as they
  // came, from the tree returned up to `*end` (IntoIter::next_slice): no
  // invisible group in them entered. Null at the end of that level, and the
  // cursor then goes on after that group.
  const proc_macro::TokenTree* next_slice_in_level(const proc_macro::TokenTree** end);
  // How many trees the level still holds, a run not yet fetched counted as one.
  uint32_t level_size_hint() const;

  Arena& arena() const { return arena_; }

 private:
  Arena& arena_;
  // The input, then the invisible groups entered, innermost last: the input
  // is held apart so that a cursor that enters none allocates nothing.
  proc_macro::TokenStream::IntoIter input_;
  Vec<proc_macro::TokenStream::IntoIter> entered_{};
  bool peeked_ = false;
  const proc_macro::TokenTree* next_ = nullptr;
};

}  // namespace toolgate

#endif  // TOOLGATE_ITER_H_
