// Rust-like text to native token streams, and back, so that tests can be
// written as the source a macro would see.
//
// The text is cut into tokens by the Rust lexer of lexer.h, as a piece of
// code (a leading `#!` is code), so that the two cannot disagree:
//   - identifiers, raw ones (`r#x`) keeping their `r#`, and `_`;
//   - punctuation, one character per token, `Joint` when the next token is
//     punctuation written directly against it (`==`, `->`), else `Alone`;
//     a lifetime is its `'`, always `Joint`, and its name;
//   - literals as written, suffix included: numbers (`1.34.2` is `1.34` `.`
//     `2`; `2019-01-01` is `2019` `-` `01` `-` `01`; `1.` before a space or
//     the end is the literal `1.`, before an identifier it is `1` `.`),
//     chars, strings, byte and C strings, raw strings;
//   - `( )`, `[ ]`, `{ }`, and the reader's own notation, `«` `»` (UTF-8),
//     for an invisible group (`Delimiter::None`): characters that start no
//     Rust token;
//   - comments are skipped, doc comments too.
// Malformed text throws std::invalid_argument: what the lexer reports as an
// error, a lifetime that starts with a digit, a char that holds no character
// or several, a group not closed or closed by the wrong delimiter.
//
// Every token gets its own span id, 1, 2, 3 … in source order (or from the
// `first_id` given); a group's id is that of its opening delimiter. Id 0 is
// the call site and is never handed out.
//
// Tokens are the library's own plain values, so they live in an arena: a
// `Source` owns one, `read` fills the caller's. Either way the text of every
// token is copied into that arena, so the text read may go away at once.
#ifndef TOOLGATE_NATIVE_READER_H_
#define TOOLGATE_NATIVE_READER_H_

#include <cstdint>  // uint32_t
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "proc_macro.h"

namespace toolgate {
namespace native {

class Source {
 public:
  explicit Source(std::string_view text, uint32_t first_id = 1);

  // The whole stream. A copy: appending to it never changes this source.
  proc_macro::TokenStream stream() const { return stream_; }

  // The span of the `occurrence`-th token (from 1, in source order) whose
  // text is `text`: an identifier's text (`r#` included), a punctuation
  // character, a literal as written, or a group's opening delimiter
  // ("(", "[", "{", "«"). Throws std::out_of_range when there is none.
  proc_macro::Span span(std::string_view text, int occurrence = 1) const;
  // The token that `span` names; it lives as long as this source.
  const proc_macro::TokenTree& tree(std::string_view text, int occurrence = 1) const;
  // The group opened by `open`. Throws std::out_of_range for any other token.
  const proc_macro::TokenTree& group(std::string_view open = "(", int occurrence = 1) const;

  // The first id not used by this source, for a second source whose spans
  // must not collide with these.
  uint32_t next_id() const { return next_id_; }

 private:
  // Held by pointer: an arena cannot move, a source can.
  std::unique_ptr<Arena> arena_;
  proc_macro::TokenStream stream_;
  // The text of the token with id `first_id_ + i`, in source order.
  std::vector<std::string> texts_;
  uint32_t first_id_;
  uint32_t next_id_;
};

// The stream of `text`, its tokens and their text in `arena`, spans from
// `first_id`. Throws std::bad_alloc when the arena fails.
proc_macro::TokenStream read(Arena& arena, std::string_view text, uint32_t first_id = 1);

struct PrintOptions {
  bool spans = false;  // `@id` after every token and after every opening delimiter
};

// Tokens separated by one space, none after a `Joint` punct; groups as their
// delimiters around their contents (`( a b )`, `( )`, `« x »`); literals as
// their text, a made string quoted. A run not yet fetched from a server
// prints as `<foreign N>` and is not fetched.
std::string print(const proc_macro::TokenStream& stream, PrintOptions options = {});
std::string print(const proc_macro::TokenTree& tree, PrintOptions options = {});

// `value` as a Rust string literal, escaped as the compiler's
// `Literal::string` escapes it: `\"` `\\` `\n` `\r` `\t` `\0`, and `\u{..}`
// for the other control bytes and DEL; every other byte as it is.
std::string quote(Str value);

inline std::string str(Str s) { return std::string(s.ptr, s.len); }

}  // namespace native
}  // namespace toolgate

#endif  // TOOLGATE_NATIVE_READER_H_
