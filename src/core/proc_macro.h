// The compiler's token interface, as the rest of the library sees it.
//
// Tokens are plain values in the call's arena. A stream may also hold runs of
// trees that still live in the compiler (a `Server` stands behind them): such
// a run is fetched one level at a time, when it is first iterated, and a run
// that is never iterated goes back to the compiler exactly as it came. Tokens
// that came from the compiler remember where from (`origin`), so that they
// too go back as the very trees the compiler gave.
#ifndef TOOLGATE_PROC_MACRO_H_
#define TOOLGATE_PROC_MACRO_H_

#include <stdint.h>  // uint32_t, uint8_t

#include "arena.h"

namespace toolgate {
namespace proc_macro {

struct TokenTree;

// A small copyable handle for a place in the user's source. Id 0 is the
// macro's call site; other ids are handed out by whoever made the tokens.
struct Span {
  uint32_t id;

  constexpr Span() : id(0) {}
  constexpr explicit Span(uint32_t id_) : id(id_) {}
  static constexpr Span call_site() { return Span(); }
  friend constexpr bool operator==(Span a, Span b) { return a.id == b.id; }
  friend constexpr bool operator!=(Span a, Span b) { return a.id != b.id; }
};

enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Joint, Alone };

class TokenStream;
struct RunRoom;

// The compiler behind streams that have not been fetched yet. It lives for
// one macro call; the handles it gives out mean nothing after it. A failure
// is recorded in the arena (`Arena::fail`) and answered with an empty stream.
// No pure virtual functions: they would need the C++ runtime.
class Server {
 public:
  // The top-level trees of stream `stream`, in order: trees only, no runs.
  // Defined inline below, so that the class has no key function and code
  // built with RTTI, outside the library, can make its own type info.
  virtual TokenStream expand(Arena& arena, uint32_t stream);
  virtual bool is_empty(Arena& arena, uint32_t stream);

 protected:
  ~Server() = default;
};

// Plain values: a copy shares what it has read with the original, and
// appending to either never changes the other.
class TokenStream {
 public:
  class IntoIter;

  TokenStream() {}  // TokenStream::new
  TokenStream(Arena& arena, const TokenTree& tree);
  // A stream that still lives in `server`, under handle `stream`.
  static TokenStream foreign(Arena& arena, Server& server, uint32_t stream);
  // The same, its one entry in `room`, which the caller keeps for the call:
  // no allocation.
  static TokenStream foreign(RunRoom& room, Server& server, uint32_t stream);

  bool is_empty(Arena& arena) const;
  // The same stream, a lone run fetched: its trees, as iteration would yield
  // them, at the cost of the one fetch that reading it would make anyway.
  TokenStream fetched(Arena& arena) const;
  void extend(Arena& arena, const TokenTree& tree);
  // Appends every entry of `other`; runs not yet fetched stay unfetched.
  void extend(Arena& arena, const TokenStream& other);
  IntoIter into_iter() const;

  // The trees and the unfetched runs, in order; a run is a tree of kind
  // `Run`, which iteration never hands out.
  Vec<TokenTree> entries{};
};

inline TokenStream Server::expand(Arena& arena, uint32_t) {
  arena.fail("a stream with no compiler behind it");
  return TokenStream();
}

inline bool Server::is_empty(Arena& arena, uint32_t) {
  arena.fail("a stream with no compiler behind it");
  return true;
}

// One token tree: a plain value of one of four kinds (and `Run` inside a
// stream's entries). Each field means something for the kinds it names.
struct TokenTree {
  enum class Kind : uint8_t { Group, Ident, Punct, Literal, Run };

  Kind kind;
  Delimiter delimiter;  // Group
  Spacing spacing;      // Punct
  char ch;              // Punct
  // Literal: made by `string`, whose text is the value, unquoted: only the
  // compiler's side writes a string literal out.
  bool made_string;
  Span span;
  // The compiler's handle for a tree it handed over, 0 for one made here;
  // for a Run, the handle of its stream.
  uint32_t origin;
  Str text;            // Ident (`r#` included for a raw one), Literal as written
  TokenStream stream;  // Group
  Server* server;      // Run

  // Spanned at the call site unless a span is given, as the compiler's
  // constructors are.
  static TokenTree group(Delimiter delimiter, const TokenStream& stream, Span span = Span(),
                         uint32_t origin = 0);
  static TokenTree ident(Str text, Span span = Span(), uint32_t origin = 0);
  static TokenTree punct(char ch, Spacing spacing, Span span = Span(), uint32_t origin = 0);
  static TokenTree literal(Str text, Span span = Span(), uint32_t origin = 0);
  // `Literal::string`: a string literal whose value is exactly `value`.
  static TokenTree string(Str value, Span span = Span());
  static TokenTree run(Server& server, uint32_t stream);

  bool is_group(Delimiter d) const { return kind == Kind::Group && delimiter == d; }
  bool is_punct(char c) const { return kind == Kind::Punct && ch == c; }
  bool is_ident(Str word) const { return kind == Kind::Ident && text == word; }
};

// A buffer of one unfetched run, laid out as a Vec's, for a stream whose
// storage someone else holds: the bridge's two streams on its stack, the
// groups of one fetched level in one allocation.
struct RunRoom {
  BufferHeader header;
  TokenTree run;
};

// `token_stream::IntoIter`: the top-level trees of one stream, in order,
// each group as one tree. Fetches a run from its server when it reaches it.
// The trees handed out stay valid for the whole call: they live in the arena.
class TokenStream::IntoIter {
 public:
  IntoIter() {}
  explicit IntoIter(const TokenStream& stream)
      : at_(stream.entries.data), end_(stream.entries.data + stream.entries.len) {}
  // The trees from `at` to `end`, which outlive the iterator and what it
  // hands out.
  IntoIter(const TokenTree* at, const TokenTree* end) : at_(at), end_(end) {}

  // Null at the end.
  const TokenTree* next(Arena& arena);
  // The next trees that lie one after another, from the tree returned up to
  // `*end`: the rest of a fetched run, or one tree; null at the end.
  // Iteration goes on after them.
  const TokenTree* next_slice(Arena& arena, const TokenTree** end);
  // How many trees are left, a run not yet reached counted as one.
  uint32_t size_hint() const { return static_cast<uint32_t>((run_end_ - run_at_) + (end_ - at_)); }

 private:
  const TokenTree* at_ = nullptr;
  const TokenTree* end_ = nullptr;
  // The trees of the run being read.
  const TokenTree* run_at_ = nullptr;
  const TokenTree* run_end_ = nullptr;
};

}  // namespace proc_macro
}  // namespace toolgate

#endif  // TOOLGATE_PROC_MACRO_H_
