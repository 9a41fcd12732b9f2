// Rust-like text to native token streams, and back, so that tests can be
// written as the source a macro would see.
//
// Reading follows rustc's lexer where it matters to the library:
//   - identifiers, raw ones (`r#x`) keeping their `r#`, and `_`;
//   - punctuation, one character per token, `Joint` when the next token is
//     punctuation written directly against it (`==`, `->`), else `Alone`;
//     the `'` of a lifetime is `Joint`;
//   - literals as written, suffix included: numbers (`1.34.2` is `1.34` `.`
//     `2`; `2019-01-01` is `2019` `-` `01` `-` `01`; `1.` before an
//     identifier or the end is the literal `1.`), chars, strings, byte and C
//     strings, raw strings;
//   - `( )`, `[ ]`, `{ }`, and `«` `»` (UTF-8) for an invisible group
//     (`Delimiter::None`);
//   - `//` comments are skipped.
// Malformed text throws std::invalid_argument.
//
// Every token gets its own span id, 1, 2, 3 … in source order (or from the
// `first_id` given); a group's id is that of its opening delimiter. Id 0 is
// the call site and is never handed out.
#ifndef TOOLGATE_TESTS_READER_H_
#define TOOLGATE_TESTS_READER_H_

#include <cstdint>  // uint32_t
#include <string>
#include <string_view>
#include <vector>

#include "proc_macro.h"

namespace toolgate {
namespace testkit {

class Source {
 public:
  explicit Source(std::string_view text, uint32_t first_id = 1);

  // A fresh copy of the whole stream.
  proc_macro::TokenStream stream() const { return stream_; }

  // The span of the `occurrence`-th token (from 1, in source order) whose
  // text is `text`: an identifier's text (`r#` included), a punctuation
  // character, a literal as written, or a group's opening delimiter
  // ("(", "[", "{", "«"). Throws std::out_of_range when there is none.
  proc_macro::Span span(std::string_view text, int occurrence = 1) const;
  // The token that `span` names, as a copy.
  proc_macro::TokenTree tree(std::string_view text, int occurrence = 1) const;
  // The group opened by `open`, as a copy.
  proc_macro::Group group(std::string_view open = "(", int occurrence = 1) const;

  // The first id not used by this source, for a second source whose spans
  // must not collide with these.
  uint32_t next_id() const { return next_id_; }

 private:
  struct Entry {
    std::string text;
    proc_macro::Span span;
  };
  proc_macro::TokenStream stream_;
  std::vector<Entry> entries_;
  uint32_t next_id_;
};

// Shorthand for `Source(text).stream()`.
proc_macro::TokenStream read(std::string_view text);

struct PrintOptions {
  bool spans = false;  // `@id` after every token and after every opening delimiter
};

// Tokens separated by one space, none after a `Joint` punct; groups as their
// delimiters around their contents (`( a b )`, `( )`, `« x »`); literals as
// their text. A run not yet fetched from a server prints as `<foreign N>`
// and is not fetched.
std::string print(const proc_macro::TokenStream& stream, PrintOptions options = {});
std::string print(const proc_macro::TokenTree& tree, PrintOptions options = {});

}  // namespace testkit
}  // namespace toolgate

#endif  // TOOLGATE_TESTS_READER_H_
