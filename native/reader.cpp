#include "reader.h"

#include <cstddef>    // size_t
#include <cstdio>     // snprintf
#include <new>        // bad_alloc
#include <stdexcept>  // invalid_argument, out_of_range
#include <utility>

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
constexpr std::string_view kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_continue(char c) { return is_ident_start(c) || is_digit(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct Lexeme {
  enum class Kind { Ident, Punct, Literal, Open, Close } kind;
  std::string text;
  size_t begin;
  size_t end;
  Delimiter delimiter = Delimiter::None;  // Open, Close
  bool lifetime = false;                  // the `'` of a lifetime
};

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  std::vector<Lexeme> run() {
    std::vector<Lexeme> out;
    while (skip_space(), pos_ < s_.size()) out.push_back(one());
    return out;
  }

 private:
  char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

  [[noreturn]] void fail(const std::string& what) const {
    throw std::invalid_argument("reader: " + what + " at byte " + std::to_string(pos_) + " of `" +
                                std::string(s_) + "`");
  }

  void skip_space() {
    for (;;) {
      char c = at(pos_);
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '/' && at(pos_ + 1) == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  Lexeme make(Lexeme::Kind kind, size_t begin) {
    Lexeme l{kind, std::string(s_.substr(begin, pos_ - begin)), begin, pos_};
    return l;
  }

  Lexeme one() {
    const size_t begin = pos_;
    const char c = s_[pos_];
    std::string_view rest = s_.substr(pos_);
    if (rest.substr(0, 2) == kOpenNone || rest.substr(0, 2) == kCloseNone) {
      bool open = rest.substr(0, 2) == kOpenNone;
      pos_ += 2;
      Lexeme l = make(open ? Lexeme::Kind::Open : Lexeme::Kind::Close, begin);
      l.delimiter = Delimiter::None;
      return l;
    }
    switch (c) {
      case '(':
      case '[':
      case '{':
      case ')':
      case ']':
      case '}': {
        ++pos_;
        Lexeme l = make(c == '(' || c == '[' || c == '{' ? Lexeme::Kind::Open : Lexeme::Kind::Close,
                        begin);
        l.delimiter = c == '(' || c == ')'   ? Delimiter::Parenthesis
                      : c == '[' || c == ']' ? Delimiter::Bracket
                                             : Delimiter::Brace;
        return l;
      }
      default:
        break;
    }
    // Prefixed literals and raw identifiers, before plain identifiers.
    if (c == 'r' && at(pos_ + 1) == '#' && is_ident_start(at(pos_ + 2))) {
      pos_ += 2;
      while (is_ident_continue(at(pos_))) ++pos_;
      return make(Lexeme::Kind::Ident, begin);
    }
    for (std::string_view prefix : {"br", "cr", "r"}) {
      if (rest.substr(0, prefix.size()) == prefix &&
          (at(pos_ + prefix.size()) == '"' || at(pos_ + prefix.size()) == '#')) {
        pos_ += prefix.size();
        raw_string();
        return literal(begin);
      }
    }
    if ((c == 'b' || c == 'c') && at(pos_ + 1) == '"') {
      ++pos_;
      quoted('"');
      return literal(begin);
    }
    if (c == 'b' && at(pos_ + 1) == '\'') {
      ++pos_;
      quoted('\'');
      return literal(begin);
    }
    if (is_ident_start(c)) {
      while (is_ident_continue(at(pos_))) ++pos_;
      return make(Lexeme::Kind::Ident, begin);
    }
    if (is_digit(c)) {
      number();
      return literal(begin);
    }
    if (c == '"') {
      quoted('"');
      return literal(begin);
    }
    if (c == '\'') {
      if (is_char_literal()) {
        quoted('\'');
        return literal(begin);
      }
      if (!is_ident_start(at(pos_ + 1))) fail("stray `'`");
      ++pos_;
      Lexeme l = make(Lexeme::Kind::Punct, begin);
      l.lifetime = true;
      return l;
    }
    if (kPunctChars.find(c) != std::string_view::npos) {
      ++pos_;
      return make(Lexeme::Kind::Punct, begin);
    }
    fail(std::string("unexpected character `") + c + "`");
  }

  // After the closing quote or the last digit: an optional suffix.
  Lexeme literal(size_t begin) {
    if (is_ident_start(at(pos_))) {
      while (is_ident_continue(at(pos_))) ++pos_;
    }
    return make(Lexeme::Kind::Literal, begin);
  }

  bool is_char_literal() const {
    if (at(pos_ + 1) == '\\') return true;
    unsigned char lead = static_cast<unsigned char>(at(pos_ + 1));
    size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return at(pos_ + 1) != '\0' && at(pos_ + 1 + len) == '\'';
  }

  // `pos_` at the opening quote; leaves it after the closing one.
  void quoted(char quote) {
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated literal");
      char c = s_[pos_++];
      if (c == '\\') {
        if (pos_ >= s_.size()) fail("unterminated literal");
        ++pos_;
      } else if (c == quote) {
        return;
      }
    }
  }

  // `pos_` at the hashes or the quote after `r`.
  void raw_string() {
    size_t hashes = 0;
    while (at(pos_) == '#') ++hashes, ++pos_;
    if (at(pos_) != '"') fail("malformed raw string");
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated raw string");
      if (s_[pos_++] != '"') continue;
      size_t n = 0;
      while (n < hashes && at(pos_ + n) == '#') ++n;
      if (n == hashes) {
        pos_ += n;
        return;
      }
    }
  }

  void digits() {
    while (is_digit(at(pos_)) || at(pos_) == '_') ++pos_;
  }

  void number() {
    if (s_[pos_] == '0' && (at(pos_ + 1) == 'x' || at(pos_ + 1) == 'o' || at(pos_ + 1) == 'b')) {
      bool hex = at(pos_ + 1) == 'x';
      pos_ += 2;
      while (hex ? is_hex(at(pos_)) || at(pos_) == '_' : is_digit(at(pos_)) || at(pos_) == '_') {
        ++pos_;
      }
      return;
    }
    digits();
    // rustc takes the `.` into the literal unless a second `.` (a range) or
    // an identifier (a field or method) follows it.
    if (at(pos_) == '.' && at(pos_ + 1) != '.' && !is_ident_start(at(pos_ + 1))) {
      ++pos_;
      if (!is_digit(at(pos_))) return;
      digits();
    }
    if (at(pos_) == 'e' || at(pos_) == 'E') {
      size_t p = pos_ + 1;
      if (at(p) == '+' || at(p) == '-') ++p;
      if (is_digit(at(p)) || at(p) == '_') {
        pos_ = p;
        digits();
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
};

struct Frame {
  Delimiter delimiter;
  Span span;
  TokenStream stream;
};

// Reads `text` into `arena`; the text of every token read, in the order of
// their ids, goes to `texts` when it is given.
TokenStream build(Arena& arena, std::string_view text, uint32_t& next_id,
                  std::vector<std::string>* texts) {
  std::vector<Lexeme> lexemes = Lexer(text).run();
  // Tokens point into one copy of the text, so the caller's may go away.
  const Str copy = arena.copy(Str(text.data(), text.size()));
  auto slice = [&](const Lexeme& l) { return Str(copy.ptr + l.begin, l.end - l.begin); };
  std::vector<Frame> stack;
  stack.push_back(Frame{Delimiter::None, Span(), TokenStream()});
  for (size_t i = 0; i < lexemes.size(); ++i) {
    const Lexeme& l = lexemes[i];
    if (l.kind == Lexeme::Kind::Close) {
      if (stack.size() == 1 || stack.back().delimiter != l.delimiter) {
        throw std::invalid_argument("reader: unbalanced `" + l.text + "` in `" + std::string(text) +
                                    "`");
      }
      Frame frame = stack.back();
      stack.pop_back();
      stack.back().stream.extend(arena,
                                 TokenTree::group(frame.delimiter, frame.stream, frame.span));
      continue;
    }
    Span span(next_id++);
    if (texts) texts->push_back(l.text);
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
                    TokenTree::punct(l.text[0], joint ? Spacing::Joint : Spacing::Alone, span));
        break;
      }
      case Lexeme::Kind::Close:
        break;
    }
  }
  if (stack.size() != 1) {
    throw std::invalid_argument("reader: unclosed group in `" + std::string(text) + "`");
  }
  if (arena.failed()) throw std::bad_alloc();
  return stack.back().stream;
}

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
  stream_ = build(*arena_, text, next_id_, &texts_);
}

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

const TokenTree& Source::group(std::string_view open, int occurrence) const {
  const TokenTree& t = tree(open, occurrence);
  if (t.kind != TokenTree::Kind::Group) throw std::out_of_range("reader: not a group");
  return t;
}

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
