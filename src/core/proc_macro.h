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

class TokenTree;

// A small copyable handle for a place in the user's source. Id 0 is the
// macro's call site; other ids are handed out by whoever made the tokens.
class Span {
 public:
  constexpr Span() = default;
  constexpr explicit Span(uint32_t id) : id_(id) {}
  static constexpr Span call_site() { return Span(); }
  constexpr uint32_t id() const { return id_; }
  friend constexpr bool operator==(Span a, Span b) { return a.id_ == b.id_; }
  friend constexpr bool operator!=(Span a, Span b) { return a.id_ != b.id_; }

 private:
  uint32_t id_ = 0;
};

enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Joint, Alone };

class TokenStream;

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

class TokenStream {
 public:
  class IntoIter;

  TokenStream() = default;  // TokenStream::new
  TokenStream(Arena& arena, const TokenTree& tree);
  // A stream that still lives in `server`, under handle `stream`.
  static TokenStream foreign(Arena& arena, Server& server, uint32_t stream);

  bool is_empty(Arena& arena) const;
  void extend(Arena& arena, const TokenTree& tree);
  // Appends every entry of `other`; runs not yet fetched stay unfetched.
  void extend(Arena& arena, const TokenStream& other);
  IntoIter into_iter() const;

  // The trees and the unfetched runs, in order; a run is a tree of kind
  // `Run`, which iteration never hands out.
  const Vec<TokenTree>& entries() const { return entries_; }

 private:
  Vec<TokenTree> entries_;
};

inline TokenStream Server::expand(Arena& arena, uint32_t) {
  arena.fail("a stream with no compiler behind it");
  return TokenStream();
}

inline bool Server::is_empty(Arena& arena, uint32_t) {
  arena.fail("a stream with no compiler behind it");
  return true;
}

// One token tree. A plain value of one of four kinds (and `Run` inside a
// stream's entries): the accessors of the other kinds are meaningless on it.
class TokenTree {
 public:
  enum class Kind : uint8_t { Group, Ident, Punct, Literal, Run };

  TokenTree() = default;

  // Spanned at the call site unless a span is given, as the compiler's
  // constructors are.
  static TokenTree group(Delimiter delimiter, TokenStream stream, Span span = Span(),
                         uint32_t origin = 0);
  // The text as written, `r#` included for a raw identifier.
  static TokenTree ident(Str text, Span span = Span(), uint32_t origin = 0);
  static TokenTree punct(char ch, Spacing spacing, Span span = Span(), uint32_t origin = 0);
  // A literal as written in source, such as `1.34` or `"a"`.
  static TokenTree literal(Str text, Span span = Span(), uint32_t origin = 0);
  // `Literal::string`: a string literal whose value is exactly `value`. Its
  // text is that value, unquoted: only the compiler's side writes it out.
  static TokenTree string(Str value);
  static TokenTree run(Server& server, uint32_t stream);

  Kind kind() const { return kind_; }
  bool is_group() const { return kind_ == Kind::Group; }
  bool is_ident() const { return kind_ == Kind::Ident; }
  bool is_punct() const { return kind_ == Kind::Punct; }
  bool is_literal() const { return kind_ == Kind::Literal; }
  // A parenthesised or invisible group, a punct of `ch`, an ident `text`.
  bool is_group(Delimiter d) const { return kind_ == Kind::Group && delimiter_ == d; }
  bool is_punct(char ch) const { return kind_ == Kind::Punct && ch_ == ch; }
  bool is_ident(Str text) const { return kind_ == Kind::Ident && text_ == text; }

  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }
  uint32_t origin() const { return origin_; }

  Delimiter delimiter() const { return delimiter_; }     // Group
  const TokenStream& stream() const { return stream_; }  // Group
  Str text() const { return text_; }                     // Ident, Literal
  char as_char() const { return ch_; }                   // Punct
  Spacing spacing() const { return spacing_; }           // Punct
  bool is_made_string() const { return made_string_; }   // Literal
  Server* server() const { return server_; }             // Run
  uint32_t handle() const { return origin_; }            // Run

 private:
  Kind kind_ = Kind::Ident;
  Delimiter delimiter_ = Delimiter::None;
  Spacing spacing_ = Spacing::Alone;
  char ch_ = 0;
  bool made_string_ = false;
  Span span_;
  uint32_t origin_ = 0;
  Str text_;
  TokenStream stream_;
  Server* server_ = nullptr;
};

// `token_stream::IntoIter`: the top-level trees of one stream, in order,
// each group as one tree. Fetches a run from its server when it reaches it.
// The trees handed out stay valid for the whole call: they live in the arena.
class TokenStream::IntoIter {
 public:
  IntoIter() = default;
  explicit IntoIter(const TokenStream& stream)
      : at_(stream.entries_.begin()), end_(stream.entries_.end()) {}

  // Null at the end.
  const TokenTree* next(Arena& arena);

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
