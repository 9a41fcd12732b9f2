// libFuzzer target: arbitrary bytes into the Rust lexer of the command-line
// tool (native/lexer.h).
//
// The lexer's promise is that every byte of a file ends in exactly one piece:
// a token, a comment, whitespace, or an error at its offset, so that a tool
// never reads past a fault or mistakes what it skipped. That is checked here
// piece by piece, against rules written out independently of the lexer:
//   - the pieces tile the input in order, each at least one byte long;
//   - each piece has the shape its kind promises (a `//` comment holds no line
//     end, a block comment closes as often as it opens, a punct is one of the
//     listed characters, an identifier is valid UTF-8 with no white space);
//   - an error piece has a fault, a message and an offset; no other piece has
//     a fault;
//   - `next_token`, which skips plain spaces, gives the same pieces but for
//     white space, of which it may leave out any leading ASCII part;
//   - `lex` returns exactly the tokens and errors of that sequence, into
//     fresh vectors or into ones that held another input's;
//   - the lexer reads only forward: lexing again from any piece's start
//     (past the first) yields the same pieces, unless that start is a place
//     where the first line alone is read apart (a shebang, a byte order mark).
#include <cstddef>  // size_t
#include <cstdint>  // uint8_t, uint32_t
#include <cstdio>   // fprintf
#include <cstdlib>  // abort
#include <cstring>  // memchr
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"

namespace {

using toolgate::native::lexer::Fault;
using toolgate::native::lexer::Kind;
using toolgate::native::lexer::Lexed;
using toolgate::native::lexer::Lexer;
using toolgate::native::lexer::Literal;
using toolgate::native::lexer::Token;

[[noreturn]] void fail(const char* what, const Token& t) {
  std::fprintf(stderr,
               "toolgate fuzz: invariant broken: %s (piece at %u, %u bytes, kind %d, literal %d, "
               "fault %d)\n",
               what, t.start, t.len, static_cast<int>(t.kind), static_cast<int>(t.literal),
               static_cast<int>(t.fault));
  std::abort();
}

#define CHECK(cond, what, token)        \
  do {                                  \
    if (!(cond)) fail((what), (token)); \
  } while (0)

bool same(const Token& a, const Token& b) {
  return a.start == b.start && a.len == b.len && a.kind == b.kind && a.literal == b.literal &&
         a.fault == b.fault && a.ch == b.ch;
}

// The length of the UTF-8 character at `text[i]`, or 0 when the bytes there
// are not one (overlong forms and surrogates included).
size_t utf8_len(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = at(i);
  size_t n = 0;
  uint32_t cp = 0;
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (at(i + k) & 0x3F);
  }
  static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The code point of the valid UTF-8 character of `len` bytes at `text[i]`.
uint32_t code_point(std::string_view text, size_t i, size_t len) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  if (len == 1) return at(i);
  uint32_t cp = at(i) & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = cp << 6 | (at(i + k) & 0x3F);
  return cp;
}

bool is_ascii_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// Rust's Pattern_White_Space beyond ASCII.
bool is_unicode_space(uint32_t cp) {
  return cp == 0x85 || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029;
}
bool is_ascii_ident(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The signs of Latin-1, which are no part of an identifier: U+00A0 to
// U+00BF but the letters ª, µ, º and the middle dot, and × and ÷.
bool is_latin1_sign(uint32_t cp) {
  if (cp == 0xD7 || cp == 0xF7) return true;
  return cp >= 0xA0 && cp <= 0xBF && cp != 0xAA && cp != 0xB5 && cp != 0xB7 && cp != 0xBA;
}

// Whether `text` is one or more characters that may continue an identifier:
// ASCII ones, or any valid non-ASCII character that is neither white space
// nor a sign of Latin-1.
bool is_ident_text(std::string_view text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8_len(text, i);
    if (n == 0) return false;
    if (n == 1 && !is_ascii_ident(static_cast<unsigned char>(text[i]))) return false;
    if (n > 1 &&
        (is_unicode_space(code_point(text, i, n)) || is_latin1_sign(code_point(text, i, n)))) {
      return false;
    }
    i += n;
  }
  return true;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Whether the block comment `t` (from `/*` on) is closed exactly at its end,
// with its nesting counted as rustc counts it.
bool closes_at_end(std::string_view t) {
  size_t depth = 0;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] == '/' && t[i + 1] == '*') {
      ++depth;
      ++i;
    } else if (t[i] == '*' && t[i + 1] == '/') {
      if (depth == 0) return false;
      if (--depth == 0) return i + 2 == t.size();
      ++i;
    }
  }
  return false;
}

void check_shape(const Token& t, std::string_view input, bool at_start) {
  const std::string_view s = input.substr(t.start, t.len);
  const unsigned char first = static_cast<unsigned char>(s[0]);
  CHECK((t.kind == Kind::Error) == (t.fault != Fault::None), "fault and kind disagree", t);
  CHECK((t.kind == Kind::Literal) == (t.literal != Literal::None) || t.kind == Kind::Error,
        "literal kind on a piece that is no literal", t);
  switch (t.kind) {
    case Kind::Whitespace:
      if (at_start && s == "\xEF\xBB\xBF") break;  // the byte order mark
      for (size_t i = 0; i < s.size();) {
        const size_t n = utf8_len(s, i);
        CHECK(n != 0, "white space that is not UTF-8", t);
        CHECK(n == 1 ? is_ascii_space(static_cast<unsigned char>(s[i]))
                     : is_unicode_space(code_point(s, i, n)),
              "white space of a character that is none", t);
        i += n;
      }
      break;
    case Kind::LineComment:
      CHECK(starts_with(s, "//"), "line comment without `//`", t);
      CHECK(!std::memchr(s.data(), '\n', s.size()), "line comment across a line end", t);
      CHECK(t.end() == input.size() || input[t.end()] == '\n', "line comment ends early", t);
      break;
    case Kind::BlockComment:
      CHECK(starts_with(s, "/*") && closes_at_end(s), "block comment not closed at its end", t);
      break;
    case Kind::Shebang:
      CHECK(t.start <= 3 && starts_with(s, "#!") && !std::memchr(s.data(), '\n', s.size()),
            "shebang that is not the first line", t);
      break;
    case Kind::Ident:
      CHECK(is_ident_text(s) && !(first >= '0' && first <= '9'), "identifier of bad text", t);
      break;
    case Kind::RawIdent:
      CHECK(starts_with(s, "r#") && is_ident_text(s.substr(2)), "raw identifier of bad text", t);
      break;
    case Kind::Lifetime:
      CHECK(first == '\'' && s.size() >= 2 &&
                is_ident_text(starts_with(s, "'r#") && s.size() > 3 ? s.substr(3) : s.substr(1)),
            "lifetime of bad text", t);
      break;
    case Kind::Literal:
      switch (t.literal) {
        case Literal::Int:
        case Literal::Float:
          CHECK(first >= '0' && first <= '9', "number not starting with a digit", t);
          break;
        case Literal::Char:
          // `''` too: rustc's lexer takes it as a char, and rejects it later.
          CHECK(first == '\'' && s.find('\'', 1) != std::string_view::npos,
                "char literal of bad text", t);
          break;
        case Literal::Byte:
          CHECK(starts_with(s, "b'") && s.find('\'', 2) != std::string_view::npos,
                "byte literal of bad text", t);
          break;
        case Literal::Str:
          CHECK(first == '"' && s.size() >= 2, "string of bad text", t);
          break;
        case Literal::ByteStr:
          CHECK(starts_with(s, "b\"") && s.size() >= 3, "byte string of bad text", t);
          break;
        case Literal::CStr:
          CHECK(starts_with(s, "c\"") && s.size() >= 3, "C string of bad text", t);
          break;
        case Literal::RawStr:
          CHECK(starts_with(s, "r\"") || starts_with(s, "r#"), "raw string of bad text", t);
          break;
        case Literal::RawByteStr:
          CHECK(starts_with(s, "br\"") || starts_with(s, "br#"), "raw byte string of bad text", t);
          break;
        case Literal::RawCStr:
          CHECK(starts_with(s, "cr\"") || starts_with(s, "cr#"), "raw C string of bad text", t);
          break;
        case Literal::None:
          break;
      }
      if (t.literal == Literal::RawStr || t.literal == Literal::RawByteStr ||
          t.literal == Literal::RawCStr) {
        // Closed by a quote and as many `#` as opened it, before any suffix.
        const size_t open = s.find_first_not_of('#', s.find('r') + 1);
        CHECK(open != std::string_view::npos && s[open] == '"', "raw string not opened", t);
        const std::string close = "\"" + std::string(open - s.find('r') - 1, '#');
        CHECK(s.find(close, open + 1) != std::string_view::npos, "raw string not closed", t);
      }
      break;
    case Kind::Punct:
      CHECK(t.len == 1 && t.ch == s[0] && std::memchr(";,.@#~?:$=!<>-&|+*/^%", s[0], 21),
            "punct of bad text", t);
      break;
    case Kind::Open:
      CHECK(t.len == 1 && t.ch == s[0] && std::memchr("([{", s[0], 3), "open of bad text", t);
      break;
    case Kind::Close:
      CHECK(t.len == 1 && t.ch == s[0] && std::memchr(")]}", s[0], 3), "close of bad text", t);
      break;
    case Kind::Error: {
      const std::string message = toolgate::native::lexer::message(t, input);
      // rustc's style; the end may quote the input, a `.` included.
      CHECK(!message.empty() && !(message[0] >= 'A' && message[0] <= 'Z'),
            "lex error without a message in rustc's style", t);
      if (t.fault == Fault::InvalidUtf8) {
        CHECK(utf8_len(input, t.start) == 0, "invalid UTF-8 reported at a valid character", t);
      }
      if (t.fault == Fault::UnterminatedBlockComment) {
        CHECK(starts_with(s, "/*") && t.end() == input.size(),
              "unterminated comment that ends before the input", t);
      }
      break;
    }
  }
}

// Every piece, in order, with the tiling checked as it goes.
std::vector<Token> pieces(std::string_view input) {
  std::vector<Token> out;
  Lexer lexer(input);
  uint32_t at = 0;
  while (!lexer.done()) {
    const Token t = lexer.next();
    CHECK(t.start == at, "a piece that does not start where the last one ended", t);
    CHECK(t.len > 0 && t.end() <= input.size(), "a piece empty or past the input", t);
    at = t.end();
    out.push_back(t);
  }
  Token end{at, 0, Kind::Whitespace, Literal::None, Fault::None, 0};
  CHECK(at == input.size(), "the pieces end before the input", end);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<Token> all = pieces(input);
  for (const Token& t : all) check_shape(t, input, t.start == 0);

  // `next_token`: the same pieces, white space aside, which it may take from
  // further in (past plain spaces) but must end where `next` ends it.
  {
    Lexer lexer(input);
    size_t i = 0;
    while (!lexer.done()) {
      const Token t = lexer.next_token();
      while (i < all.size() && all[i].kind == Kind::Whitespace &&
             !(t.kind == Kind::Whitespace && t.start >= all[i].start && t.end() <= all[i].end())) {
        ++i;
      }
      if (t.kind == Kind::Whitespace && t.len == 0) {
        CHECK(t.start == input.size() && lexer.done(), "an empty piece before the end", t);
        break;
      }
      CHECK(i < all.size(), "next_token made a piece that next did not", t);
      if (t.kind == Kind::Whitespace) {
        CHECK(t.len > 0 && t.end() == all[i].end() &&
                  input.substr(all[i].start, t.start - all[i].start)
                          .find_first_not_of(" \t\n\v\f\r") == std::string_view::npos,
              "next_token cut white space other than at plain spaces", t);
      } else {
        CHECK(same(t, all[i]), "next_token and next disagree", t);
      }
      ++i;
    }
    while (i < all.size() && all[i].kind == Kind::Whitespace) ++i;
    CHECK(i == all.size(), "next_token lost pieces", i < all.size() ? all[i] : all.back());
  }

  // `lex` is the same sequence, trivia dropped and errors set apart; into
  // vectors that still hold the last input's pieces, the same again.
  const Lexed lexed = toolgate::native::lexer::lex(input);
  static Lexed reused;
  toolgate::native::lexer::lex(input, reused);
  bool same_again =
      reused.tokens.size() == lexed.tokens.size() && reused.errors.size() == lexed.errors.size();
  for (size_t i = 0; same_again && i < lexed.tokens.size(); ++i) {
    same_again = same(reused.tokens[i], lexed.tokens[i]);
  }
  for (size_t i = 0; same_again && i < lexed.errors.size(); ++i) {
    same_again = same(reused.errors[i], lexed.errors[i]);
  }
  Token whole{0, static_cast<uint32_t>(size), Kind::Whitespace, Literal::None, Fault::None, 0};
  CHECK(same_again, "lex() into used vectors differs from lex() into new ones", whole);
  size_t tokens = 0;
  size_t errors = 0;
  for (const Token& t : all) {
    if (t.kind == Kind::Error) {
      CHECK(errors < lexed.errors.size() && same(lexed.errors[errors], t),
            "lex() lost or changed an error", t);
      ++errors;
    } else if (!t.is_trivia()) {
      CHECK(tokens < lexed.tokens.size() && same(lexed.tokens[tokens], t),
            "lex() lost or changed a token", t);
      ++tokens;
    }
  }
  Token none{0, 0, Kind::Whitespace, Literal::None, Fault::None, 0};
  CHECK(tokens == lexed.tokens.size() && errors == lexed.errors.size(),
        "lex() returned pieces that the lexer never made", none);

  // From one piece's start, picked by the input, the rest must come out the
  // same; the first line is read apart only at the very start.
  if (all.size() > 1) {
    const size_t from = 1 + (size > 0 ? data[size - 1] : 0) % (all.size() - 1);
    const uint32_t start = all[from].start;
    const std::string_view rest = input.substr(start);
    if (!starts_with(rest, "#!") && !starts_with(rest, "\xEF\xBB\xBF")) {
      Lexer again(rest);
      for (size_t i = from; i < all.size(); ++i) {
        CHECK(!again.done(), "lexing from a piece's start lost pieces", all[i]);
        Token t = again.next();
        t.start += start;
        CHECK(same(t, all[i]), "lexing from a piece's start cut the rest differently", all[i]);
      }
      CHECK(again.done(), "lexing from a piece's start made more pieces", all.back());
    }
  }
  return 0;
}
