#include "reader.h"

#include <cstddef>  // size_t
#include <optional>
#include <stdexcept>  // invalid_argument, out_of_range
#include <utility>

namespace toolgate {
namespace testkit {

using proc_macro::Delimiter;
using proc_macro::Group;
using proc_macro::Ident;
using proc_macro::Literal;
using proc_macro::Punct;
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
  std::vector<TokenTree> trees;
};

std::optional<TokenTree> find(const TokenStream& stream, Span span) {
  for (const TokenTree& tree : stream.trees()) {
    if (tree.span() == span) return tree;
    if (const Group* group = tree.group()) {
      if (std::optional<TokenTree> found = find(group->stream(), span)) return found;
    }
  }
  return std::nullopt;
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

// Appends one tree; returns whether the next token may follow directly.
bool print_tree(std::string& out, const TokenTree& tree, PrintOptions options) {
  auto span = [&](Span s) {
    if (options.spans) out += "@" + std::to_string(s.id());
  };
  switch (tree.kind()) {
    case TokenTree::Kind::Ident:
      out += tree.ident()->to_string();
      span(tree.span());
      return false;
    case TokenTree::Kind::Literal:
      out += tree.literal()->to_string();
      span(tree.span());
      return false;
    case TokenTree::Kind::Punct:
      out += tree.punct()->as_char();
      span(tree.span());
      return tree.punct()->spacing() == Spacing::Joint;
    case TokenTree::Kind::Group: {
      const Group& group = *tree.group();
      out += open_text(group.delimiter());
      span(group.span());
      std::string inner;
      print_to(inner, group.stream(), options);
      if (!inner.empty()) out += " " + inner;
      out += " ";
      out += close_text(group.delimiter());
      return false;
    }
  }
  return false;
}

void print_to(std::string& out, const TokenStream& stream, PrintOptions options) {
  const std::vector<TokenTree>& trees = stream.trees();
  const std::vector<TokenStream::Splice>& splices = stream.splices();
  size_t next_splice = 0;
  bool joint = true;  // nothing to separate from yet
  auto separate = [&] {
    if (!joint) out += ' ';
    joint = false;
  };
  for (size_t i = 0; i <= trees.size(); ++i) {
    while (next_splice < splices.size() && splices[next_splice].at == i) {
      separate();
      out += "<foreign " + std::to_string(splices[next_splice].stream) + ">";
      ++next_splice;
    }
    if (i == trees.size()) break;
    separate();
    joint = print_tree(out, trees[i], options);
  }
}

}  // namespace

Source::Source(std::string_view text, uint32_t first_id) : next_id_(first_id) {
  std::vector<Lexeme> lexemes = Lexer(text).run();
  std::vector<Frame> stack;
  stack.push_back(Frame{Delimiter::None, Span(), {}});
  for (size_t i = 0; i < lexemes.size(); ++i) {
    const Lexeme& l = lexemes[i];
    if (l.kind == Lexeme::Kind::Close) {
      if (stack.size() == 1 || stack.back().delimiter != l.delimiter) {
        throw std::invalid_argument("reader: unbalanced `" + l.text + "` in `" + std::string(text) +
                                    "`");
      }
      Frame frame = std::move(stack.back());
      stack.pop_back();
      stack.back().trees.push_back(
          Group(frame.delimiter, TokenStream(std::move(frame.trees)), frame.span, 0));
      continue;
    }
    Span span(next_id_++);
    entries_.push_back(Entry{l.text, span});
    switch (l.kind) {
      case Lexeme::Kind::Open:
        stack.push_back(Frame{l.delimiter, span, {}});
        break;
      case Lexeme::Kind::Ident:
        stack.back().trees.push_back(Ident(l.text, span));
        break;
      case Lexeme::Kind::Literal:
        stack.back().trees.push_back(Literal(l.text, span));
        break;
      case Lexeme::Kind::Punct: {
        bool joint =
            l.lifetime || (i + 1 < lexemes.size() && lexemes[i + 1].kind == Lexeme::Kind::Punct &&
                           lexemes[i + 1].begin == l.end);
        stack.back().trees.push_back(
            Punct(l.text[0], joint ? Spacing::Joint : Spacing::Alone, span, 0));
        break;
      }
      case Lexeme::Kind::Close:
        break;
    }
  }
  if (stack.size() != 1) {
    throw std::invalid_argument("reader: unclosed group in `" + std::string(text) + "`");
  }
  stream_ = TokenStream(std::move(stack.back().trees));
}

Span Source::span(std::string_view text, int occurrence) const {
  int seen = 0;
  for (const Entry& entry : entries_) {
    if (entry.text == text && ++seen == occurrence) return entry.span;
  }
  throw std::out_of_range("reader: no token `" + std::string(text) + "` #" +
                          std::to_string(occurrence));
}

TokenTree Source::tree(std::string_view text, int occurrence) const {
  std::optional<TokenTree> found = find(stream_, span(text, occurrence));
  if (!found) throw std::out_of_range("reader: token not in stream");
  return *std::move(found);
}

Group Source::group(std::string_view open, int occurrence) const {
  TokenTree t = tree(open, occurrence);
  if (t.group() == nullptr) throw std::out_of_range("reader: not a group");
  return *t.group();
}

TokenStream read(std::string_view text) { return Source(text).stream(); }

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

}  // namespace testkit
}  // namespace toolgate
