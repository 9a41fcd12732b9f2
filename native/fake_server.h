// A compiler stand-in for streams that are not fetched until read, counting
// every fetch, so that tests can tell what the library looked at.
#ifndef TOOLGATE_NATIVE_FAKE_SERVER_H_
#define TOOLGATE_NATIVE_FAKE_SERVER_H_

#include <cstdint>  // uint32_t
#include <map>

#include "arena.h"
#include "proc_macro.h"

namespace toolgate {
namespace native {

class FakeServer final : public proc_macro::Server {
 public:
  // Registers `stream` under `handle`; returns, in `arena`, the stream that
  // stands for it. `stream` must outlive the server's use.
  proc_macro::TokenStream add(Arena& arena, uint32_t handle,
                              const proc_macro::TokenStream& stream) {
    streams_[handle] = stream;
    return proc_macro::TokenStream::foreign(arena, *this, handle);
  }

  // From now on every fetch fails, as a compiler that cannot answer does.
  void fail_with(const char* why) { failure_ = why; }

  proc_macro::TokenStream expand(Arena& arena, uint32_t stream) override {
    ++expands_[stream];
    if (failure_) {
      arena.fail(failure_);
      return proc_macro::TokenStream();
    }
    // The fake only serves plain streams; nested foreign runs are the
    // business of `Deep` below.
    return streams_.at(stream);
  }
  bool is_empty(Arena& arena, uint32_t stream) override {
    ++is_empties_[stream];
    if (failure_) {
      arena.fail(failure_);
      return true;
    }
    return streams_.at(stream).entries.len == 0;
  }

  int expands(uint32_t handle) const { return count(expands_, handle); }
  int is_empties(uint32_t handle) const { return count(is_empties_, handle); }

 private:
  static int count(const std::map<uint32_t, int>& m, uint32_t handle) {
    auto it = m.find(handle);
    return it == m.end() ? 0 : it->second;
  }
  std::map<uint32_t, proc_macro::TokenStream> streams_;
  std::map<uint32_t, int> expands_;
  std::map<uint32_t, int> is_empties_;
  const char* failure_ = nullptr;
};

// A selector nested `levels` deep, `kw(kw(… kw(stable) …))`, made level by
// level only as the library reads it, so that any depth costs nothing to
// build. Level k (from 0, outermost) is handle k; its keyword has span id
// 2k + 1 and its parenthesis group 2k + 2; `stable` has 2n + 1.
class Deep final : public proc_macro::Server {
 public:
  Deep(const char* keyword, uint32_t levels) : keyword_(keyword), levels_(levels) {}

  proc_macro::TokenStream stream(Arena& arena) {
    return proc_macro::TokenStream::foreign(arena, *this, 0);
  }

  proc_macro::TokenStream expand(Arena& arena, uint32_t k) override {
    ++expands_;
    if (k > deepest_) deepest_ = k;
    using namespace proc_macro;
    TokenStream out;
    if (k == levels_) {
      out.extend(arena, TokenTree::ident("stable", Span(2 * k + 1)));
      return out;
    }
    out.extend(arena, TokenTree::ident(keyword_, Span(2 * k + 1)));
    out.extend(arena, TokenTree::group(Delimiter::Parenthesis,
                                       TokenStream::foreign(arena, *this, k + 1), Span(2 * k + 2)));
    return out;
  }
  bool is_empty(Arena&, uint32_t) override { return false; }

  uint32_t deepest() const { return deepest_; }
  int expands() const { return expands_; }

 private:
  const char* keyword_;
  uint32_t levels_;
  uint32_t deepest_ = 0;
  int expands_ = 0;
};

}  // namespace native
}  // namespace toolgate

#endif  // TOOLGATE_NATIVE_FAKE_SERVER_H_
