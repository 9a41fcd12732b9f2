// The token cursor: one token of lookahead, invisible groups seen through.
#ifndef TOOLGATE_ITER_H_
#define TOOLGATE_ITER_H_

#include "arena.h"
#include "proc_macro.h"

namespace toolgate {

class IterImpl {
 public:
  // `iter::new`.
  IterImpl(Arena& arena, const proc_macro::TokenStream& stream);
  IterImpl(const IterImpl&) = delete;
  IterImpl& operator=(const IterImpl&) = delete;

  // Never an invisible group: its contents are handed out in its place.
  // Null at the end. The tree stays valid for the whole call.
  const proc_macro::TokenTree* next();
  const proc_macro::TokenTree* peek();
  // Everything still to come, as repeated `next` would yield it.
  proc_macro::TokenStream drain();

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
