// The compiler's token interface, as the rest of the library sees it.
//
// Tokens are plain values. A stream may also hold runs of trees that still
// live in the compiler (a `Server` stands behind them): such a run is fetched
// one level at a time, when it is first iterated, and a run that is never
// iterated goes back to the compiler exactly as it came. Tokens that came
// from the compiler remember where from (`origin`), so that they too go back
// as the very trees the compiler gave.
#ifndef TOOLGATE_PROC_MACRO_H_
#define TOOLGATE_PROC_MACRO_H_

#include <cstddef>  // size_t
#include <cstdint>  // uint32_t
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The compiler behind streams that have not been fetched yet. It lives for
// one macro call; the handles it gives out mean nothing after it.
class Server {
 public:
  // The top-level trees of stream `stream`, in order. Throws when the
  // compiler side fails, which the entry wrapper turns into a diagnostic.
  virtual std::vector<TokenTree> expand(uint32_t stream) = 0;
  virtual bool is_empty(uint32_t stream) = 0;

 protected:
  ~Server() = default;
};

class TokenStream {
 public:
  class IntoIter;

  TokenStream() = default;  // TokenStream::new
  explicit TokenStream(TokenTree tree);
  explicit TokenStream(std::vector<TokenTree> trees);  // from_iter
  // A stream that still lives in `server`, under handle `stream`.
  static TokenStream foreign(Server& server, uint32_t stream);

  bool is_empty() const;
  void extend(TokenTree tree);
  // Appends every tree of `other`; runs not yet fetched stay unfetched.
  void extend(TokenStream other);
  IntoIter into_iter() &&;

  // A run of trees not yet fetched from the server, standing before the
  // tree at index `at` of `trees_`.
  struct Splice {
    size_t at;
    Server* server;
    uint32_t stream;
  };
  const std::vector<TokenTree>& trees() const { return trees_; }
  const std::vector<Splice>& splices() const { return splices_; }

 private:
  std::vector<TokenTree> trees_;
  std::vector<Splice> splices_;  // ordered by `at`
};

class Group {
 public:
  // Spanned at the call site, as the compiler's `Group::new` does.
  Group(Delimiter delimiter, TokenStream stream);
  Group(Delimiter delimiter, TokenStream stream, Span span, uint32_t origin);

  Delimiter delimiter() const { return delimiter_; }
  TokenStream stream() const& { return stream_; }
  // The contents of a group that is no longer needed, without a copy.
  TokenStream stream() && { return std::move(stream_); }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }
  uint32_t origin() const { return origin_; }

 private:
  Delimiter delimiter_;
  TokenStream stream_;
  Span span_;
  uint32_t origin_ = 0;
};

class Ident {
 public:
  Ident(std::string text, Span span, uint32_t origin = 0)
      : text_(std::move(text)), span_(span), origin_(origin) {}

  // The text as written, `r#` included for a raw identifier.
  const std::string& to_string() const { return text_; }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }
  uint32_t origin() const { return origin_; }

 private:
  std::string text_;
  Span span_;
  uint32_t origin_;
};

class Punct {
 public:
  Punct(char ch, Spacing spacing) : ch_(ch), spacing_(spacing) {}
  Punct(char ch, Spacing spacing, Span span, uint32_t origin)
      : ch_(ch), spacing_(spacing), span_(span), origin_(origin) {}

  char as_char() const { return ch_; }
  Spacing spacing() const { return spacing_; }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }
  uint32_t origin() const { return origin_; }

 private:
  char ch_;
  Spacing spacing_;
  Span span_;
  uint32_t origin_ = 0;
};

class Literal {
 public:
  // A literal as written in source, such as `1.34` or `"a"`.
  Literal(std::string text, Span span, uint32_t origin = 0)
      : text_(std::move(text)), span_(span), origin_(origin) {}
  // A string literal whose value is exactly `value`.
  static Literal string(std::string value);

  const std::string& to_string() const { return text_; }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }
  uint32_t origin() const { return origin_; }
  // Set only on literals made by `string`: the value they were made from.
  bool is_made_string() const { return made_string_; }
  const std::string& string_value() const { return value_; }

 private:
  std::string text_;
  Span span_;
  uint32_t origin_ = 0;
  bool made_string_ = false;
  std::string value_;
};

class TokenTree {
 public:
  enum class Kind : uint8_t { Group, Ident, Punct, Literal };

  TokenTree(Group group);
  TokenTree(Ident ident);
  TokenTree(Punct punct);
  TokenTree(Literal literal);
  TokenTree(const TokenTree& other);
  TokenTree(TokenTree&& other) noexcept;
  TokenTree& operator=(const TokenTree& other);
  TokenTree& operator=(TokenTree&& other) noexcept;
  ~TokenTree();

  Kind kind() const { return kind_; }
  Span span() const;
  uint32_t origin() const;

  // Each is null unless the tree is of that kind.
  const Group* group() const { return kind_ == Kind::Group ? &u_.group : nullptr; }
  const Ident* ident() const { return kind_ == Kind::Ident ? &u_.ident : nullptr; }
  const Punct* punct() const { return kind_ == Kind::Punct ? &u_.punct : nullptr; }
  const Literal* literal() const { return kind_ == Kind::Literal ? &u_.literal : nullptr; }
  Group* group() { return kind_ == Kind::Group ? &u_.group : nullptr; }
  Ident* ident() { return kind_ == Kind::Ident ? &u_.ident : nullptr; }
  Punct* punct() { return kind_ == Kind::Punct ? &u_.punct : nullptr; }
  Literal* literal() { return kind_ == Kind::Literal ? &u_.literal : nullptr; }

 private:
  void destroy() noexcept;
  void construct_from(const TokenTree& other);
  void construct_from(TokenTree&& other) noexcept;

  Kind kind_;
  union Storage {
    Storage() {}
    ~Storage() {}
    Group group;
    Ident ident;
    Punct punct;
    Literal literal;
  } u_;
};

// `token_stream::IntoIter`: the top-level trees of one stream, in order,
// each group as one tree. Fetches a run from the server when it reaches it.
class TokenStream::IntoIter {
 public:
  explicit IntoIter(TokenStream stream) : stream_(std::move(stream)) {}

  std::optional<TokenTree> next();

 private:
  TokenStream stream_;
  size_t tree_ = 0;    // next index into stream_.trees_
  size_t splice_ = 0;  // next index into stream_.splices_
  std::vector<TokenTree> fetched_;
  size_t fetched_at_ = 0;
};

}  // namespace proc_macro
}  // namespace toolgate

#endif  // TOOLGATE_PROC_MACRO_H_
