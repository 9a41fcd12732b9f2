// The token cursor: one token of lookahead, invisible groups seen through.
#ifndef TOOLGATE_ITER_H_
#define TOOLGATE_ITER_H_

#include <optional>
#include <vector>

#include "proc_macro.h"

namespace toolgate {

class IterImpl {
 public:
  // `iter::new`.
  explicit IterImpl(proc_macro::TokenStream stream);
  IterImpl(const IterImpl&) = delete;
  IterImpl& operator=(const IterImpl&) = delete;

  // Never an invisible group: its contents are handed out in its place.
  std::optional<proc_macro::TokenTree> next();
  // Valid until the cursor is next used; null at the end.
  const proc_macro::TokenTree* peek();
  // Everything still to come, as repeated `next` would yield it.
  proc_macro::TokenStream drain();

 private:
  // The input, then the invisible groups entered, innermost last: the input
  // is held apart so that a cursor that enters none allocates nothing.
  proc_macro::TokenStream::IntoIter input_;
  std::vector<proc_macro::TokenStream::IntoIter> entered_;
  bool ended_ = false;
  std::optional<proc_macro::TokenTree> peeked_;
};

}  // namespace toolgate

#endif  // TOOLGATE_ITER_H_
