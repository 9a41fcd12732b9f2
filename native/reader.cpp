/*
 * Turns Rust-like text into nested token streams held in an arena, and prints such streams back as
 * text. Reading takes two passes: `lexemes_of` cuts the whole text into flat byte ranges and
 * throws on malformed tokens, then `build` nests them with a stack of open groups and gives out
 * span ids. `Source` keeps the token texts in the order of those ids, so a lookup goes from text
 * to id, then from id to the entry in the stream. Printing recurses through the groups, `print_to`
 * placing the spaces and `print_tree` writing each entry.
 */
#include "reader.h"

#include <cstddef>    // size_t
#include <cstdio>     // snprintf
#include <new>        // bad_alloc
#include <stdexcept>  // invalid_argument, out_of_range
#include <utility>

#include "lexer.h"

namespace toolgate {
namespace native {

using proc_macro::Delimiter;
using proc_macro::Spacing;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

namespace {

constexpr std::string_view kOpenNone = "\xC2\xAB";   // «
constexpr std::string_view kCloseNone = "\xC2\xBB";  // »

// A token as the half-open byte range [begin, end) of the text read; it holds no pointer, so
// `build` can cut the same range from the caller's text or from the arena's copy.
struct Lexeme {
  enum class Kind { Ident, Punct, Literal, Open, Close } kind;
  uint32_t begin;
  uint32_t end;
  Delimiter delimiter = Delimiter::None;  // Open, Close
  bool lifetime = false;                  // the `'` of a lifetime
};

[[noreturn]] void fail(const std::string& what, uint32_t at, std::string_view text) {
  throw std::invalid_argument("reader: " + what + " at byte " + std::to_string(at) + " of `" +
                              std::string(text) + "`");
}

Delimiter delimiter_of(char c) {
  return c == '(' || c == ')'   ? Delimiter::Parenthesis
         : c == '[' || c == ']' ? Delimiter::Bracket
                                : Delimiter::Brace;
}

// rustc's lexer takes `'ab'` and `''` for chars, and the compiler rejects
// them as soon as it reads them: so does the reader.
void check_char(std::string_view literal, uint32_t at, std::string_view text) {
  // The first and last quotes bound the body, which leaves out a `b` prefix and a suffix. In
  // `'\''` they are at 0 and 3, so the body is `\'`.
  const size_t open = literal.find('\'');
  const std::string_view body = literal.substr(open + 1, literal.rfind('\'') - open - 1);
  if (body.empty()) fail("empty character literal", at, text);
  // An escape takes several bytes as written, so only an unescaped body is measured: `é` is 2
  // bytes and one character of length 2, while `ab` is 2 bytes whose first character has length 1,
  // and fails.
  if (body[0] != '\\' && lexer::utf8_len(body, 0) != body.size()) {
    fail("character literal may only contain one codepoint", at, text);
  }
}

// The tokens of `text` as the Rust lexer cuts them, as a piece of code
// rather than a file, so that a leading `#!` is code; in them, a lifetime
// as the `'` and the name that the compiler's interface makes of it. The
// invisible group's delimiters are characters that start no Rust token, so
// the notation never takes a place that Rust text could hold.
std::vector<Lexeme> lexemes_of(std::string_view text) {
  // Checked before the lexer is made, since its offsets are 32-bit and it requires a text within
  // this limit.
  if (text.size() > lexer::kMaxInput) fail("text too long", 0, text);
  std::vector<Lexeme> out;
  lexer::Lexer lexer(text, lexer::Input::Fragment);
  while (!lexer.done()) {
    const lexer::Token t = lexer.next_token();
    switch (t.kind) {
      case lexer::Kind::Whitespace:
      case lexer::Kind::LineComment:
      case lexer::Kind::BlockComment:
      case lexer::Kind::Shebang:
        break;
      case lexer::Kind::Ident:
      case lexer::Kind::RawIdent:
        out.push_back(Lexeme{Lexeme::Kind::Ident, t.start, t.end()});
        break;
      case lexer::Kind::Lifetime: {
        if (t.len > 1 && text[t.start + 1] >= '0' && text[t.start + 1] <= '9') {
          fail("lifetimes cannot start with a number", t.start, text);
        }
        // A lifetime `'a` at byte 5 becomes the quote [5, 6) and the name [6, 7). The flag lets
        // `build` make the quote `Joint`, although an identifier follows it.
        Lexeme quote{Lexeme::Kind::Punct, t.start, t.start + 1};
        quote.lifetime = true;
        out.push_back(quote);
        out.push_back(Lexeme{Lexeme::Kind::Ident, t.start + 1, t.end()});
        break;
      }
      case lexer::Kind::Literal:
        if (t.literal == lexer::Literal::Char || t.literal == lexer::Literal::Byte) {
          check_char(lexer::text_of(t, text), t.start, text);
        }
        out.push_back(Lexeme{Lexeme::Kind::Literal, t.start, t.end()});
        break;
      case lexer::Kind::Punct:
        out.push_back(Lexeme{Lexeme::Kind::Punct, t.start, t.end()});
        break;
      case lexer::Kind::Open:
      case lexer::Kind::Close: {
        Lexeme l{t.kind == lexer::Kind::Open ? Lexeme::Kind::Open : Lexeme::Kind::Close, t.start,
                 t.end()};
        l.delimiter = delimiter_of(t.ch);
        out.push_back(l);
        break;
      }
      case lexer::Kind::Error: {
        const std::string_view what = lexer::text_of(t, text);
        // The lexer reports `«` and `»` as unknown characters; these two alone are taken back as
        // delimiters, and keep the default `Delimiter::None`. Any other error throws.
        if (t.fault == lexer::Fault::UnknownCharacter &&
            (what == kOpenNone || what == kCloseNone)) {
          out.push_back(Lexeme{what == kOpenNone ? Lexeme::Kind::Open : Lexeme::Kind::Close,
                               t.start, t.end()});
          break;
        }
        fail(lexer::message(t, text), t.start, text);
      }
    }
  }
  return out;
}

// A group whose closing delimiter has not been met yet, with the span of its opening one and the
// entries gathered so far.
struct Frame {
  Delimiter delimiter;
  Span span;
  TokenStream stream;
};

// Reads `text` into `arena`; the text of every token read, in the order of
// their ids, goes to `texts` when it is given.
TokenStream build(Arena& arena, std::string_view text, uint32_t& next_id,
                  std::vector<std::string>* texts) {
  // The whole text is lexed before the arena is touched, so a lexical error throws with nothing
  // added to it.
  const std::vector<Lexeme> lexemes = lexemes_of(text);
  // Tokens point into one copy of the text, so the caller's may go away.
  const Str copy = arena.copy(Str(text.data(), text.size()));
  auto slice = [&](const Lexeme& l) { return Str(copy.ptr + l.begin, l.end - l.begin); };
  std::vector<Frame> stack;
  // The bottom frame collects the top-level tokens and is never popped.
  stack.push_back(Frame{Delimiter::None, Span(), TokenStream()});
  for (size_t i = 0; i < lexemes.size(); ++i) {
    const Lexeme& l = lexemes[i];
    const std::string_view written = text.substr(l.begin, l.end - l.begin);
    if (l.kind == Lexeme::Kind::Close) {
      // The size test is needed besides the delimiter test: the bottom frame is also `None`, so a
      // stray `»` would match it and pop the result itself.
      if (stack.size() == 1 || stack.back().delimiter != l.delimiter) {
        fail("unbalanced `" + std::string(written) + "`", l.begin, text);
      }
      // A group joins its parent only here, once its contents are complete; the frame is copied
      // out because the pop destroys it.
      Frame frame = stack.back();
      stack.pop_back();
      stack.back().stream.extend(arena,
                                 TokenTree::group(frame.delimiter, frame.stream, frame.span));
      continue;
    }
    // Closing delimiters have already been dealt with and take no id: `f(x)` from 1 gives `f` 1,
    // `(` 2, `x` 3, and leaves `next_id` at 4. `texts` grows in step with the ids, which
    // `Source::span` relies on.
    Span span(next_id++);
    if (texts) texts->emplace_back(written);
    TokenStream& into = stack.back().stream;
    switch (l.kind) {
      case Lexeme::Kind::Open:
        stack.push_back(Frame{l.delimiter, span, TokenStream()});
        break;
      case Lexeme::Kind::Ident:
        into.extend(arena, TokenTree::ident(slice(l), span));
        break;
      case Lexeme::Kind::Literal:
        into.extend(arena, TokenTree::literal(slice(l), span));
        break;
      case Lexeme::Kind::Punct: {
        bool joint =
            l.lifetime || (i + 1 < lexemes.size() && lexemes[i + 1].kind == Lexeme::Kind::Punct &&
                           lexemes[i + 1].begin == l.end);
        into.extend(arena,
                    TokenTree::punct(written[0], joint ? Spacing::Joint : Spacing::Alone, span));
        break;
      }
      case Lexeme::Kind::Close:
        break;
    }
  }
  if (stack.size() != 1) {
    throw std::invalid_argument("reader: unclosed group in `" + std::string(text) + "`");
  }
  // A failed allocation only marks the arena and does not throw, so this one check at the end
  // keeps an incomplete stream from being returned.
  if (arena.failed()) throw std::bad_alloc();
  return stack.back().stream;
}

// Searches depth first, testing a group's own span before its contents. The result points into the
// stream's entries; null means no token there has that span.
const TokenTree* find(const TokenStream& stream, Span span) {
  for (const TokenTree& tree : stream.entries) {
    if (tree.kind == TokenTree::Kind::Run) continue;
    if (tree.span == span) return &tree;
    if (tree.kind == TokenTree::Kind::Group) {
      if (const TokenTree* found = find(tree.stream, span)) return found;
    }
  }
  return nullptr;
}

// For `None` this gives the same bytes as `kOpenNone`, so a printed invisible group can be read
// again.
const char* open_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "(";
    case Delimiter::Brace:
      return "{";
    case Delimiter::Bracket:
      return "[";
    case Delimiter::None:
      return "\xC2\xAB";
  }
  return "?";
}

const char* close_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return ")";
    case Delimiter::Brace:
      return "}";
    case Delimiter::Bracket:
      return "]";
    case Delimiter::None:
      return "\xC2\xBB";
  }
  return "?";
}

// Declared ahead because `print_tree` and `print_to` call each other for nested groups.
void print_to(std::string& out, const TokenStream& stream, PrintOptions options);

// Appends one entry; returns whether the next token may follow directly.
bool print_tree(std::string& out, const TokenTree& tree, PrintOptions options) {
  auto span = [&](Span s) {
    if (options.spans) out += "@" + std::to_string(s.id);
  };
  switch (tree.kind) {
    case TokenTree::Kind::Ident:
      out += str(tree.text);
      span(tree.span);
      return false;
    case TokenTree::Kind::Literal:
      out += tree.made_string ? quote(tree.text) : str(tree.text);
      span(tree.span);
      return false;
    case TokenTree::Kind::Punct:
      out += tree.ch;
      span(tree.span);
      return tree.spacing == Spacing::Joint;
    case TokenTree::Kind::Group: {
      out += open_text(tree.delimiter);
      span(tree.span);
      // Printed apart to learn whether it is empty: `( )` gets one space, not two. With spans on,
      // `(x)` read from 1 prints as `(@1 x@2 )`; the closing delimiter has no id to show.
      std::string inner;
      print_to(inner, tree.stream, options);
      if (!inner.empty()) out += " " + inner;
      out += " ";
      out += close_text(tree.delimiter);
      return false;
    }
    case TokenTree::Kind::Run:
      out += "<foreign " + std::to_string(tree.origin) + ">";
      return false;
  }
  return false;
}

// For `a->b`, `a` asks for a space after it, `-` is `Joint` and asks for none, and `>` is `Alone`,
// which gives `a -> b`.
void print_to(std::string& out, const TokenStream& stream, PrintOptions options) {
  bool joint = true;  // nothing to separate from yet
  for (const TokenTree& tree : stream.entries) {
    if (!joint) out += ' ';
    joint = print_tree(out, tree, options);
  }
}

}  // namespace

Source::Source(std::string_view text, uint32_t first_id)
    : arena_(std::make_unique<Arena>()), first_id_(first_id), next_id_(first_id) {
  // Built in the body, not in the initializer list: `stream_` is declared before `texts_` and
  // `next_id_`, which `build` fills and advances, so they must be constructed first.
  stream_ = build(*arena_, text, next_id_, &texts_);
}

// Counts matches from 1, so an `occurrence` of 0 or less finds nothing and throws, as does a
// closing delimiter, whose text is not recorded. In `a == b` from id 1, the second `=` is at index
// 2, hence id 3.
Span Source::span(std::string_view text, int occurrence) const {
  int seen = 0;
  for (size_t i = 0; i < texts_.size(); ++i) {
    if (texts_[i] == text && ++seen == occurrence) {
      return Span(first_id_ + static_cast<uint32_t>(i));
    }
  }
  throw std::out_of_range("reader: no token `" + std::string(text) + "` #" +
                          std::to_string(occurrence));
}

const TokenTree& Source::tree(std::string_view text, int occurrence) const {
  const TokenTree* found = find(stream_, span(text, occurrence));
  if (!found) throw std::out_of_range("reader: token not in stream");
  return *found;
}

// The opening delimiter finds the group because both carry the same span.
const TokenTree& Source::group(std::string_view open, int occurrence) const {
  const TokenTree& t = tree(open, occurrence);
  if (t.kind != TokenTree::Kind::Group) throw std::out_of_range("reader: not a group");
  return t;
}

// `first_id` is a by-value parameter that `build` advances, so the caller does not learn the next
// free id; `Source` does keep it.
TokenStream read(Arena& arena, std::string_view text, uint32_t first_id) {
  return build(arena, text, first_id, nullptr);
}

std::string print(const TokenStream& stream, PrintOptions options) {
  std::string out;
  print_to(out, stream, options);
  return out;
}

std::string print(const TokenTree& tree, PrintOptions options) {
  std::string out;
  print_tree(out, tree, options);
  return out;
}

std::string quote(Str value) {
  std::string out;
  out.reserve(value.len + 2);
  out += '"';
  for (size_t i = 0; i < value.len; ++i) {
    // Unsigned, because where `char` is signed the bytes of a non-ASCII character would be
    // negative, pass the `< 0x20` test below and be escaped one by one.
    const unsigned char c = static_cast<unsigned char>(value[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace native
}  // namespace toolgate
