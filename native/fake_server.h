// A compiler stand-in for streams that are not fetched until read, counting
// every fetch, so that tests can tell what the library looked at.
#ifndef TOOLGATE_TESTS_FAKE_SERVER_H_
#define TOOLGATE_TESTS_FAKE_SERVER_H_

#include <cstdint>  // uint32_t
#include <map>
#include <utility>
#include <vector>

#include "proc_macro.h"

namespace toolgate {
namespace testkit {

class FakeServer : public proc_macro::Server {
 public:
  // Registers `stream` under `handle`; returns the stream that stands for it.
  proc_macro::TokenStream add(uint32_t handle, proc_macro::TokenStream stream) {
    streams_[handle] = std::move(stream);
    return proc_macro::TokenStream::foreign(*this, handle);
  }

  std::vector<proc_macro::TokenTree> expand(uint32_t stream) override {
    ++expands_[stream];
    const proc_macro::TokenStream& s = streams_.at(stream);
    // The fake only serves plain streams; nested foreign runs are the
    // business of `Deep` below.
    return s.trees();
  }
  bool is_empty(uint32_t stream) override {
    ++is_empties_[stream];
    return streams_.at(stream).trees().empty();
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
};

// A selector nested `levels` deep, `kw(kw(… kw(stable) …))`, made level by
// level only as the library reads it, so that any depth costs nothing to
// build or to destroy. Level k (from 0, outermost) is handle k; its keyword
// has span id 2k + 1 and its parenthesis group 2k + 2; `stable` has 2n + 1.
class Deep : public proc_macro::Server {
 public:
  Deep(const char* keyword, uint32_t levels) : keyword_(keyword), levels_(levels) {}

  proc_macro::TokenStream stream() { return proc_macro::TokenStream::foreign(*this, 0); }

  std::vector<proc_macro::TokenTree> expand(uint32_t k) override {
    ++expands_;
    if (k > deepest_) deepest_ = k;
    using namespace proc_macro;
    std::vector<TokenTree> out;
    if (k == levels_) {
      out.emplace_back(Ident("stable", Span(2 * k + 1)));
      return out;
    }
    out.emplace_back(Ident(keyword_, Span(2 * k + 1)));
    out.emplace_back(
        Group(Delimiter::Parenthesis, TokenStream::foreign(*this, k + 1), Span(2 * k + 2), 0));
    return out;
  }
  bool is_empty(uint32_t) override { return false; }

  uint32_t deepest() const { return deepest_; }
  int expands() const { return expands_; }

 private:
  const char* keyword_;
  uint32_t levels_;
  uint32_t deepest_ = 0;
  int expands_ = 0;
};

}  // namespace testkit
}  // namespace toolgate

#endif  // TOOLGATE_TESTS_FAKE_SERVER_H_
