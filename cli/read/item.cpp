/*
 * Finds the extent of an item from the `#` of one of its attributes. The search widens backwards
 * over earlier attributes, forwards over later ones, then classifies the item by its leading
 * keywords and scans for the `;` or `}` that its shape allows. Doc comments are not tokens, so the
 * start is settled last by lexing the gap before the first attribute again. Any step that meets
 * something unexpected gives up with no answer.
 */
#include "read/item.h"

#include <string_view>

#include "lexer.h"

namespace toolgate {
namespace cli {

namespace lexer = native::lexer;
using lexer::Kind;
using lexer::Token;

namespace {

class Finder {
 public:
  explicit Finder(const Source& s)
      : s_(s), t_(s.tokens), n_(static_cast<uint32_t>(s.tokens.size())) {}

  std::optional<Item> at(uint32_t hash) const {
    if (!outer_attribute(hash)) return std::nullopt;
    uint32_t first = hash;
    // In `#[a] #[b] fn`, starting from the `#` at token 4, the `]` at 3 has its partner at 1, so
    // `first` becomes 0. The smallest attribute before this one takes three tokens, hence the
    // bound.
    while (first >= 3 && t_[first - 1].kind == Kind::Close && t_[first - 1].ch == ']') {
      const uint32_t open = s_.partner[first - 1];
      // Zero would underflow in `open - 1`, and a `]` that closes nothing has a partner beyond
      // `first`.
      if (open == 0 || open >= first || !outer_attribute(open - 1)) break;
      first = open - 1;
    }
    uint32_t body = hash;
    while (outer_attribute(body)) body = after(body + 1);
    const std::optional<uint32_t> last = end_of(body);
    if (!last) return std::nullopt;
    return Item{first, body, *last, Bytes{doc_start(s_, first), t_[*last - 1].end()}};
  }

 private:
  std::string_view text(uint32_t i) const { return lexer::text_of(t_[i], s_.text); }
  bool is_word(uint32_t i, std::string_view w) const {
    return i < n_ && t_[i].kind == Kind::Ident && text(i) == w;
  }
  bool is_punct(uint32_t i, char c) const { return i < n_ && t_[i].is_punct(c); }
  bool is_open(uint32_t i, char c) const {
    return i < n_ && t_[i].kind == Kind::Open && t_[i].ch == c;
  }
  // An unclosed group yields `n_`, which the bounds checks of the callers turn into no match.
  uint32_t after(uint32_t open) const {
    const uint32_t close = s_.partner[open];
    return close >= n_ ? n_ : close + 1;
  }
  // `#[` at `i`, `#![` not.
  bool outer_attribute(uint32_t i) const {
    return is_punct(i, '#') && is_open(i + 1, '[') && s_.partner[i + 1] < n_;
  }

  enum class Shape : uint8_t { Braced, Semi, MacroRules };

  // One past the last token of the item whose first token after its
  // attributes is `i`.
  std::optional<uint32_t> end_of(uint32_t i) const {
    // First phase: qualifiers are skipped until a keyword fixes the shape, which decides what may
    // end the item.
    std::optional<Shape> shape;
    while (i < n_ && !shape) {
      if (t_[i].kind != Kind::Ident) return std::nullopt;
      const std::string_view w = text(i);
      if (w == "pub") {
        i = is_open(i + 1, '(') ? after(i + 1) : i + 1;
      } else if (w == "default" || w == "unsafe" || w == "async" || w == "auto") {
        ++i;
      } else if (w == "const") {
        // `const fn` is a function with a qualifier, while `const X: u8 = 1;` runs to its
        // semicolon.
        const bool qualifier = is_word(i + 1, "fn") || is_word(i + 1, "unsafe") ||
                               is_word(i + 1, "async") || is_word(i + 1, "extern");
        if (!qualifier) shape = Shape::Semi;
        ++i;
      } else if (w == "extern") {
        if (is_word(i + 1, "crate")) shape = Shape::Semi;
        // In `extern "C" {` the literal is stepped over and the brace fixes the shape. In `extern
        // "C" fn` no shape is set yet, and the loop goes on to `fn`.
        if (i + 1 < n_ && t_[i + 1].kind == Kind::Literal) ++i;
        if (is_open(i + 1, '{')) shape = Shape::Braced;
        ++i;
      } else if (w == "fn" || w == "struct" || w == "enum" || w == "trait" || w == "impl" ||
                 w == "mod" || (w == "union" && i + 1 < n_ && t_[i + 1].kind == Kind::Ident)) {
        shape = Shape::Braced;
      } else if (w == "static" || w == "use" || w == "type" || w == "let") {
        shape = Shape::Semi;
      } else if (w == "macro_rules" && is_punct(i + 1, '!')) {
        shape = Shape::MacroRules;
      } else if (is_punct(i + 1, '!') || (is_punct(i + 1, ':') && is_punct(i + 2, ':'))) {
        // A macro call, `name!` or `path::to::name!`.
        uint32_t k = i;
        // Moves `k` to the last segment of the path, three tokens at a time: two colons and a
        // name.
        while (is_punct(k + 1, ':') && is_punct(k + 2, ':') && k + 3 < n_ &&
               t_[k + 3].kind == Kind::Ident)
          k += 3;
        if (!is_punct(k + 1, '!') || k + 2 >= n_ || t_[k + 2].kind != Kind::Open) {
          return std::nullopt;
        }
        // Braces end a macro call by themselves; with parentheses or brackets a `;` must follow,
        // or the call is taken for an expression.
        if (t_[k + 2].ch == '{') return after(k + 2);
        return is_punct(after(k + 2), ';') ? std::optional<uint32_t>(after(k + 2) + 1)
                                           : std::nullopt;
      } else {
        return std::nullopt;
      }
    }
    if (!shape) return std::nullopt;
    int angles = 0;
    // Second phase: walks to the terminator, jumping over whole groups so that a `;` inside one is
    // not mistaken for the end.
    for (; i < n_; ++i) {
      const Token& t = t_[i];
      if (t.kind == Kind::Close) return std::nullopt;  // the enclosing group ends first
      if (t.is_punct(';')) return i + 1;
      if (t.kind == Kind::Open) {
        const uint32_t next = after(i);
        // In `const X: u8 = { 1 };` the braces are part of the value, so a `Semi` item passes over
        // them.
        if (t.ch == '{' && angles == 0 && *shape != Shape::Semi) return next;
        if (*shape == Shape::MacroRules) {
          return is_punct(next, ';') ? std::optional<uint32_t>(next + 1) : std::nullopt;
        }
        // One short of `next`, because the loop's increment follows.
        i = next - 1;
        continue;
      }
      if (*shape == Shape::Semi) continue;
      // Generics, where a `{ … }` is a const argument and not the body.
      if (t.is_punct('<')) ++angles;
      // The `>` of `->` closes no generics. In `impl A<{ N }> for B {}` the count is 1 at the
      // first brace, which is skipped, and 0 at the second, which is the body.
      if (t.is_punct('>') && angles > 0 &&
          !(t_[i - 1].is_punct('-') && t_[i - 1].end() == t.start)) {
        --angles;
      }
    }
    return std::nullopt;
  }

  const Source& s_;
  const std::vector<Token>& t_;
  const uint32_t n_;
};

}  // namespace

// The outer doc comments just before token `first` belong to the item.
uint32_t doc_start(const Source& s, uint32_t first) {
  const std::vector<Token>& t = s.tokens;
  const uint32_t from = first == 0 ? 0 : t[first - 1].end();
  const uint32_t to = t[first].start;
  // Only trivia lies between two tokens, so the gap lexes alone.
  lexer::Lexer gap(s.text.substr(from, to - from));
  std::optional<uint32_t> begin;
  while (!gap.done()) {
    const Token p = gap.next();
    const std::string_view w = s.text.substr(from + p.start, p.len);
    const bool outer_doc = (p.kind == Kind::LineComment && w.size() >= 3 &&
                            w.substr(0, 3) == "///" && (w.size() == 3 || w[3] != '/')) ||
                           (p.kind == Kind::BlockComment && w.size() >= 5 &&
                            w.substr(0, 3) == "/**" && w[3] != '*' && w != "/**/");
    const bool inner_doc = (p.kind == Kind::LineComment || p.kind == Kind::BlockComment) &&
                           w.size() >= 3 && (w.substr(0, 3) == "//!" || w.substr(0, 3) == "/*!");
    // An inner doc comment belongs to what encloses the item, so doc comments before it cannot be
    // part of the item's own run.
    if (inner_doc) begin.reset();
    // The first one is kept; ordinary comments between doc comments do not break the run.
    if (outer_doc && !begin) begin = from + p.start;
  }
  return begin ? *begin : to;
}

std::optional<Item> item_at(const Source& source, uint32_t hash) { return Finder(source).at(hash); }

}  // namespace cli
}  // namespace toolgate
