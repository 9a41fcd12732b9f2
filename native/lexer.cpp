#include "lexer.h"

#include <cstdio>   // snprintf
#include <cstring>  // memchr, memcpy

namespace toolgate {
namespace native {
namespace lexer {

namespace {

// What an ASCII byte can start; every byte from 0x80 is looked at as UTF-8.
enum Class : uint8_t { kOther, kSpace, kIdent, kDigit, kPunct, kOpen, kClose, kQuote, kDquote };

// Filled at compile time. It has entries for ASCII only, so a byte must be tested to be below 0x80
// before it indexes `cls`.
struct Table {
  uint8_t cls[128];
  constexpr Table() : cls() {
    for (int c = 0; c < 128; ++c) cls[c] = kOther;
    for (char c : {'\t', '\n', '\v', '\f', '\r', ' '}) cls[static_cast<int>(c)] = kSpace;
    for (int c = 'a'; c <= 'z'; ++c) cls[c] = kIdent;
    for (int c = 'A'; c <= 'Z'; ++c) cls[c] = kIdent;
    cls[static_cast<int>('_')] = kIdent;
    for (int c = '0'; c <= '9'; ++c) cls[c] = kDigit;
    // `/` counts as punctuation here although it may begin a comment; `next` looks at the
    // following byte to tell them apart.
    for (char c : {';', ',', '.', '@', '#', '~', '?', ':', '$', '=', '!',
                   '<', '>', '-', '&', '|', '+', '*', '/', '^', '%'}) {
      cls[static_cast<int>(c)] = kPunct;
    }
    for (char c : {'(', '[', '{'}) cls[static_cast<int>(c)] = kOpen;
    for (char c : {')', ']', '}'}) cls[static_cast<int>(c)] = kClose;
    cls[static_cast<int>('\'')] = kQuote;
    cls[static_cast<int>('"')] = kDquote;
  }
};
constexpr Table kTable;

// ASCII letters, digits and `_`, for the identifier loop, which runs over
// most of the bytes of most files.
struct Continue {
  // All 256 byte values have an entry, so the loops can index it without a range test. Bytes from
  // 0x80 stay false, which stops the ASCII loop where UTF-8 has to be looked at.
  bool yes[256];
  constexpr Continue() : yes() {
    for (int c = 0; c < 128; ++c) yes[c] = kTable.cls[c] == kIdent || kTable.cls[c] == kDigit;
  }
};
constexpr Continue kContinue;

// ASCII white space, looked up without the test for ASCII first.
struct Space {
  bool yes[256];
  constexpr Space() : yes() {
    for (int c = 0; c < 128; ++c) yes[c] = kTable.cls[c] == kSpace;
  }
};
constexpr Space kSpaceByte;

// Whether `b` follows an `r`, a `b` or a `c` in a literal's prefix
// (`r#"…"#`, `r#x`, `b'x'`, `b"…"`, `br"…"`, `c"…"`, `cr#"…"#`): the rest
// begins a plain identifier.
inline bool may_begin_literal(unsigned char c, unsigned char c1, unsigned char c2) {
  if (c == 'r') return c1 == '#' || c1 == '"';
  return c1 == '"' || (c == 'b' && c1 == '\'') || (c1 == 'r' && (c2 == '"' || c2 == '#'));
}

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `/// x` and `//! x` are doc comments, but four slashes make a plain one.
bool is_doc_line(std::string_view t) {
  return (t.substr(0, 3) == "///" && t.substr(0, 4) != "////") || t.substr(0, 3) == "//!";
}
bool is_doc_block(std::string_view t) {
  return (t.substr(0, 3) == "/**" && t.substr(0, 4) != "/***" && t.substr(0, 4) != "/**/") ||
         t.substr(0, 3) == "/*!";
}

}  // namespace

// Only the pointer is kept, so the text must outlive the lexer. Offsets are 32 bits wide, so its
// size must fit in a `uint32_t`.
Lexer::Lexer(std::string_view text, Input input)
    : s_(text.data()),
      pos_(0),
      end_(static_cast<uint32_t>(text.size())),
      shebang_at_(0),
      top_(input == Input::File) {
  // A shebang may stand right after a byte order mark, so the place to look for one moves from 0
  // to 3.
  if (top_ && text.substr(0, 3) == "\xEF\xBB\xBF") shebang_at_ = 3;
}

// rustc reads `#!` at the very start as a shebang line unless the next token
// that is not whitespace or a plain comment is `[`: then it is the start of
// an inner attribute (`#![allow(x)]`).
uint32_t utf8_len(std::string_view s, size_t i) {
  // Returns 0 for bytes that are no valid character; `i` must lie inside `s`. The lead bytes 0xC0
  // and 0xC1 are left out because they could only spell overlong forms, and those from 0xF5 on
  // because they exceed U+10FFFF.
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b0 = at(0);
  if (b0 < 0x80) return 1;
  const uint32_t n = b0 >= 0xC2 && b0 <= 0xDF   ? 2
                     : b0 >= 0xE0 && b0 <= 0xEF ? 3
                     : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                                : 0;
  if (n == 0 || n > s.size() - i) return 0;
  for (uint32_t k = 1; k < n; ++k) {
    if ((at(k) & 0xC0) != 0x80) return 0;
  }
  // The second byte exists here, since `n` is at least 2. Its range depends on the lead: E0 9F BF
  // would spell U+07FF, which fits in two bytes, and ED A0 80 would spell the surrogate U+D800.
  const unsigned char b1 = at(1);
  if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
  if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
  if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
  if (b0 == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
  return n;
}

uint32_t Lexer::shebang_len(std::string_view text) {
  if (text.substr(0, 2) != "#!") return 0;
  const std::string_view tail = text.substr(2);
  // Lexed as a fragment, so that the trial lexer does not look for a shebang at its own start.
  Lexer lexer(tail, Input::Fragment);
  while (!lexer.done()) {
    const Token t = lexer.next();
    if (t.kind == Kind::Whitespace) continue;
    // A doc comment is not passed over: it reaches the `break`, and the line is a shebang even if
    // a `[` comes after it.
    if (t.kind == Kind::LineComment && !is_doc_line(text_of(t, tail))) continue;
    if (t.kind == Kind::BlockComment && !is_doc_block(text_of(t, tail))) continue;
    if (t.kind == Kind::Open && t.ch == '[') return 0;
    break;
  }
  const size_t newline = text.find('\n');
  return static_cast<uint32_t>(newline == std::string_view::npos ? text.size() : newline);
}

// The length is measured up to `pos_`, so the caller must already have moved past the piece. `ch`
// is left 0; `next` sets it for delimiters and punctuation.
Token Lexer::piece(Kind kind, uint32_t start, Literal literal) const {
  return Token{start, pos_ - start, kind, literal, Fault::None, 0};
}

// Keeps the literal kind on the error, since `message` words a string, byte string or C string
// differently.
Token Lexer::fault(Fault fault, uint32_t start, Literal literal) const {
  return Token{start, pos_ - start, Kind::Error, literal, fault, 0};
}

// The non-ASCII members of Pattern_White_Space: U+0085, U+200E, U+200F,
// U+2028, U+2029.
bool Lexer::is_unicode_space(uint32_t i, uint32_t len) const {
  // Compares the encoded bytes without decoding them: C2 85 is U+0085, and E2 80 8E is U+200E. A
  // length of 0, for invalid bytes, gives false, which `whitespace` relies on to stop there.
  if (len == 2) return at(i) == 0xC2 && at(i + 1) == 0x85;
  if (len == 3 && at(i) == 0xE2 && at(i + 1) == 0x80) {
    const unsigned char b2 = at(i + 2);
    return b2 == 0x8E || b2 == 0x8F || b2 == 0xA8 || b2 == 0xA9;
  }
  return false;
}

// U+00A0 to U+00BF but the letters ª and º, µ and the middle dot; × and ÷.
bool Lexer::is_latin1_sign(uint32_t i, uint32_t len) const {
  if (len != 2) return false;
  const unsigned char b0 = at(i);
  const unsigned char b1 = at(i + 1);
  // After C3 the code point is the second byte plus 0x40, so 97 is U+00D7 and B7 is U+00F7; after
  // C2 it equals the second byte.
  if (b0 == 0xC3) return b1 == 0x97 || b1 == 0xB7;
  return b0 == 0xC2 && b1 >= 0xA0 && b1 != 0xAA && b1 != 0xB5 && b1 != 0xB7 && b1 != 0xBA;
}

// A digit is refused, but any valid non-ASCII character passes unless it is white space or a
// Latin-1 sign. That is why `eat_ident_continue` can use the same test for characters further in.
bool Lexer::is_ident_start_at(uint32_t i) const {
  if (i >= end_) return false;
  const unsigned char c = at(i);
  if (c < 0x80) return kTable.cls[c] == kIdent;
  const uint32_t len = char_len(i);
  return len != 0 && !is_unicode_space(i, len) && !is_latin1_sign(i, len);
}

void Lexer::eat_ident_continue() {
  const auto* s = reinterpret_cast<const unsigned char*>(s_);
  // Alternates between runs of ASCII and single non-ASCII characters: in `aé1` the inner loop
  // takes `a`, the branch takes the two bytes of `é`, and the inner loop then takes `1`. It may
  // move nothing at all.
  for (;;) {
    while (pos_ < end_ && kContinue.yes[s[pos_]]) ++pos_;
    if (pos_ < end_ && s[pos_] >= 0x80 && is_ident_start_at(pos_)) {
      pos_ += char_len(pos_);
      continue;
    }
    return;
  }
}

// A suffix belongs to its literal, so `1u8` is one piece. It has to begin like an identifier, so a
// digit right after a closing quote starts a new piece.
void Lexer::eat_suffix() {
  if (is_ident_start_at(pos_)) eat_ident_continue();
}

Token Lexer::next_token() {
  // Plain spaces, the most common piece by far, without making a piece of
  // them; then the next commonest, as `next` would make them but without its
  // dispatch: an identifier that no literal can begin (only `r`, `b` and `c`
  // prefix one), a delimiter, and punctuation that begins no comment. The
  // rest as `next` has it.
  if (pos_ > shebang_at_ || !top_) {
    const auto* s = reinterpret_cast<const unsigned char*>(s_);
    while (pos_ < end_ && kSpaceByte.yes[s[pos_]]) ++pos_;
    if (pos_ >= end_) return Token{pos_, 0, Kind::Whitespace, Literal::None, Fault::None, 0};
    const unsigned char c = s[pos_];
    if (c < 0x80) {
      const uint32_t start = pos_;
      switch (kTable.cls[c]) {
        case kIdent:
          if ((c == 'r' || c == 'b' || c == 'c') &&
              may_begin_literal(c, at(pos_ + 1), at(pos_ + 2)))
            break;
          ++pos_;
          while (pos_ < end_ && kContinue.yes[s[pos_]]) ++pos_;
          if (pos_ < end_ && s[pos_] >= 0x80) eat_ident_continue();
          return piece(Kind::Ident, start);
        case kOpen:
        case kClose:
          ++pos_;
          return Token{
              start,         1,           kTable.cls[c] == kOpen ? Kind::Open : Kind::Close,
              Literal::None, Fault::None, static_cast<char>(c)};
        case kPunct:
          if (c == '/') break;
          ++pos_;
          return Token{start, 1, Kind::Punct, Literal::None, Fault::None, static_cast<char>(c)};
        default:
          break;
      }
    }
  }
  return next();
}

// To be called only while `done` is false. Every path takes at least one byte, so a loop over it
// comes to an end.
Token Lexer::next() {
  const uint32_t start = pos_;
  // With a byte order mark the first call returns those three bytes and the second, at offset 3,
  // tests for a shebang; without one the test is made at 0. If there is no shebang, the same
  // position goes through the usual dispatch.
  if (top_ && start <= shebang_at_) {
    if (start < shebang_at_) {
      pos_ = shebang_at_;
      return piece(Kind::Whitespace, start);  // the byte order mark
    }
    const uint32_t len = shebang_len(std::string_view(s_ + start, end_ - start));
    if (len) {
      pos_ = start + len;
      return piece(Kind::Shebang, start);
    }
  }
  const unsigned char c = at(pos_);
  if (c >= 0x80) return non_ascii(start);
  switch (kTable.cls[c]) {
    case kSpace:
      ++pos_;
      return whitespace(start);
    case kIdent:
      return ident(start);
    case kDigit:
      return number(start);
    case kQuote:
      ++pos_;
      return lifetime_or_char(start);
    case kDquote: {
      ++pos_;
      // An unclosed string has run to the end of the text, so this error is the last piece.
      if (!double_quoted()) return fault(Fault::UnterminatedString, start, Literal::Str);
      eat_suffix();
      return piece(Kind::Literal, start, Literal::Str);
    }
    case kOpen:
    case kClose: {
      ++pos_;
      Token t = piece(kTable.cls[c] == kOpen ? Kind::Open : Kind::Close, start);
      t.ch = static_cast<char>(c);
      return t;
    }
    case kPunct: {
      if (c == '/' && at(pos_ + 1) == '/') {
        // The search stops before the line end, which becomes part of the next white space piece;
        // a `\r` in front of it stays in the comment.
        const void* nl = std::memchr(s_ + pos_, '\n', end_ - pos_);
        pos_ = nl ? static_cast<uint32_t>(static_cast<const char*>(nl) - s_) : end_;
        return piece(Kind::LineComment, start);
      }
      if (c == '/' && at(pos_ + 1) == '*') return block_comment(start);
      ++pos_;
      Token t = piece(Kind::Punct, start);
      t.ch = static_cast<char>(c);
      return t;
    }
    default:
      // What remains are control characters, the backslash and the backtick, reported one byte at
      // a time.
      ++pos_;
      return fault(Fault::UnknownCharacter, start);
  }
}

Token Lexer::non_ascii(uint32_t start) {
  const uint32_t len = char_len(pos_);
  if (len == 0) {
    // One error for a whole run of such bytes: a binary file is one mistake.
    while (pos_ < end_ && at(pos_) >= 0x80 && char_len(pos_) == 0) ++pos_;
    return fault(Fault::InvalidUtf8, start);
  }
  if (is_unicode_space(pos_, len)) {
    pos_ += len;
    return whitespace(start);
  }
  if (is_latin1_sign(pos_, len)) {
    pos_ += len;
    return fault(Fault::UnknownCharacter, start);
  }
  // No table of identifier characters is consulted, so an emoji begins an identifier here as a
  // letter does.
  pos_ += len;
  eat_ident_continue();
  return piece(Kind::Ident, start);
}

// The caller has already taken the first character. ASCII and Unicode spaces join into one piece.
Token Lexer::whitespace(uint32_t start) {
  for (;;) {
    if (pos_ < end_ && at(pos_) < 0x80 && kTable.cls[at(pos_)] == kSpace) {
      ++pos_;
    } else if (pos_ < end_ && at(pos_) >= 0x80 && is_unicode_space(pos_, char_len(pos_))) {
      pos_ += char_len(pos_);
    } else {
      return piece(Kind::Whitespace, start);
    }
  }
}

// The first index from `i` at which `a` or `b` stands, else end_: eight
// bytes at a time past those that are neither (a word holds one where a
// byte of it XOR that byte is zero), then byte by byte within the word.
uint32_t Lexer::find2(uint32_t i, unsigned char a, unsigned char b) const {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const uint64_t wa = kOnes * a;
  const uint64_t wb = kOnes * b;
  for (; i + 8 <= end_; i += 8) {
    uint64_t w;
    std::memcpy(&w, s_ + i, 8);
    const uint64_t xa = w ^ wa;
    const uint64_t xb = w ^ wb;
    if ((((xa - kOnes) & ~xa) | ((xb - kOnes) & ~xb)) & kHighs) break;
  }
  while (i < end_ && s_[i] != static_cast<char>(a) && s_[i] != static_cast<char>(b)) ++i;
  return i;
}

Token Lexer::block_comment(uint32_t start) {
  pos_ += 2;
  uint32_t depth = 1;
  while (pos_ < end_) {
    pos_ = find2(pos_, '/', '*');
    if (pos_ >= end_) break;
    const unsigned char c = at(pos_);
    if (c == '/' && at(pos_ + 1) == '*') {
      ++depth;
      pos_ += 2;
    } else if (c == '*' && at(pos_ + 1) == '/') {
      pos_ += 2;
      if (--depth == 0) return piece(Kind::BlockComment, start);
    } else {
      ++pos_;
    }
  }
  return fault(Fault::UnterminatedBlockComment, start);
}

Token Lexer::number(uint32_t start) {
  // Tells whether a digit was seen; underscores are taken but do not count, so `0x_` has none.
  auto eat_digits = [this](bool hex) {
    bool any = false;
    for (;;) {
      const unsigned char c = at(pos_);
      if (c == '_') {
        ++pos_;
      } else if (pos_ < end_ && (hex ? is_hex(c) : is_digit(c))) {
        any = true;
        ++pos_;
      } else {
        return any;
      }
    }
  };
  // Missing digits are accepted, so `1e` and `1e+` are single float pieces.
  auto eat_exponent = [&]() {
    if (at(pos_) == '-' || at(pos_) == '+') ++pos_;
    eat_digits(false);
  };
  const unsigned char first = at(pos_);
  ++pos_;
  Literal kind = Literal::Int;
  bool done = false;
  if (first == '0') {
    const unsigned char c = at(pos_);
    // Decimal digits are taken after `0b` and `0o` as well, so `0b12` stays in one piece. Without
    // any digit the fraction and exponent are skipped, and `0b.5` becomes `0b`, `.` and `5`.
    if (c == 'b' || c == 'o') {
      ++pos_;
      done = !eat_digits(false);
    } else if (c == 'x') {
      ++pos_;
      done = !eat_digits(true);
    } else if (is_digit(c) || c == '_') {
      eat_digits(false);
    } else if (c != '.' && c != 'e' && c != 'E') {
      done = true;
    }
  } else {
    eat_digits(false);
  }
  // `1.5e-3` goes through the point, the digits and then the exponent; `2e10` takes the second
  // branch. An `e` right after the digits is read as an exponent before any suffix, so `1em` is a
  // float `1e` with the suffix `m`.
  if (!done) {
    const unsigned char c = at(pos_);
    if (c == '.' && at(pos_ + 1) != '.' && !is_ident_start_at(pos_ + 1)) {
      // `1.` and `1.5` are floats; `1..2`, `1.foo()` and `1.e3` are not.
      ++pos_;
      kind = Literal::Float;
      if (pos_ < end_ && is_digit(at(pos_))) {
        eat_digits(false);
        if (at(pos_) == 'e' || at(pos_) == 'E') {
          ++pos_;
          eat_exponent();
        }
      }
    } else if (c == 'e' || c == 'E') {
      ++pos_;
      kind = Literal::Float;
      eat_exponent();
    }
  }
  eat_suffix();
  return piece(Kind::Literal, start, kind);
}

// After a `'`, as rustc decides it: a lifetime when an identifier (or a
// digit) follows that is not itself closed by a `'`; a char literal otherwise.
Token Lexer::lifetime_or_char(uint32_t start) {
  const uint32_t first_len = pos_ < end_ ? step_len(pos_) : 0;
  const unsigned char second = at(pos_ + first_len);
  // In `'a'` the byte after the first character is a quote, so it is a char; in `'ab` it is `b`,
  // so a lifetime is still possible.
  const bool can_be_lifetime =
      second != '\'' && (is_ident_start_at(pos_) || (pos_ < end_ && is_digit(at(pos_))));
  if (!can_be_lifetime) {
    if (!single_quoted()) return fault(Fault::UnterminatedChar, start, Literal::Char);
    eat_suffix();
    return piece(Kind::Literal, start, Literal::Char);
  }
  // Raw lifetimes such as `'r#a` need their own step, since `eat_ident_continue` would stop at the
  // `#` and leave only `'r`.
  if (at(pos_) == 'r' && at(pos_ + 1) == '#' && is_ident_start_at(pos_ + 2)) {
    pos_ += 2;
    eat_ident_continue();
    return piece(Kind::Lifetime, start);
  }
  pos_ += first_len;
  eat_ident_continue();
  if (at(pos_) == '\'') {
    // `'ab'`: meant as a char, and rustc reads it as one (and then rejects it).
    ++pos_;
    return piece(Kind::Literal, start, Literal::Char);
  }
  return piece(Kind::Lifetime, start);
}

// The rest of a char or byte char after its opening `'`; false when it is not
// closed. Like rustc, it stops at a line end or a `/` rather than run on.
bool Lexer::single_quoted() {
  // A single character with a quote right behind it is taken whole. This lets `'/'` and `'''`
  // through, where the loop below would stop at the slash or take the first quote as the closing
  // one.
  if (pos_ < end_ && at(pos_) != '\\' && at(pos_ + step_len(pos_)) == '\'' &&
      pos_ + step_len(pos_) < end_) {
    pos_ += step_len(pos_) + 1;
    return true;
  }
  while (pos_ < end_) {
    const unsigned char c = at(pos_);
    if (c == '\'') {
      ++pos_;
      return true;
    }
    // Stopping here leaves a comment after a stray quote to be lexed on its own.
    if (c == '/') break;
    if (c == '\n' && at(pos_ + 1) != '\'') break;
    // The character after a backslash is passed unseen, so the middle quote of `'\''` does not
    // close the literal.
    if (c == '\\') {
      ++pos_;
      if (pos_ < end_) pos_ += step_len(pos_);
    } else {
      pos_ += step_len(pos_);
    }
  }
  return false;
}

// The rest of a string after its opening `"`; false when it is not closed.
bool Lexer::double_quoted() {
  while (pos_ < end_) {
    pos_ = find2(pos_, '"', '\\');
    if (pos_ >= end_) break;
    const unsigned char c = at(pos_++);
    if (c == '"') return true;
    if (c == '\\' && (at(pos_) == '\\' || at(pos_) == '"') && pos_ < end_) ++pos_;
  }
  return false;
}

// `prefix` bytes (`r`, `br`, `cr`) are at `start`; `#`s and `"` follow.
Token Lexer::raw_string(uint32_t start, uint32_t prefix, Literal literal) {
  pos_ = start + prefix;
  uint32_t hashes = 0;
  while (at(pos_) == '#' && pos_ < end_) {
    ++hashes;
    ++pos_;
  }
  if (at(pos_) != '"' || pos_ >= end_) {
    // The offending character joins the error piece so that `message` can show it: `r#1` is
    // reported with `1`. At the end of the text nothing is added, which `message` recognises by
    // the piece ending after the `#`s.
    if (pos_ < end_) pos_ += step_len(pos_);
    return fault(Fault::BadRawStringStart, start, literal);
  }
  ++pos_;
  for (;;) {
    const void* quote = std::memchr(s_ + pos_, '"', end_ - pos_);
    if (!quote) {
      pos_ = end_;
      return fault(Fault::UnterminatedRawString, start, literal);
    }
    pos_ = static_cast<uint32_t>(static_cast<const char*>(quote) - s_) + 1;
    uint32_t closing = 0;
    // Counts no further than the opening did, so extra `#`s stay outside. In `r##"a"#b"##` the
    // quote after `a` has one `#` where two are needed, and the search goes on to the last quote.
    while (closing < hashes && pos_ < end_ && at(pos_) == '#') {
      ++closing;
      ++pos_;
    }
    if (closing == hashes) break;
  }
  // Tested only after the closing quote is found, so the error covers the whole literal and lexing
  // resumes behind it.
  if (hashes > 255) return fault(Fault::TooManyHashes, start, literal);
  eat_suffix();
  return piece(Kind::Literal, start, literal);
}

Token Lexer::ident(uint32_t start) {
  const unsigned char c = at(start);
  const unsigned char c1 = at(start + 1);
  if (c != 'r' && c != 'b' && c != 'c') {
    pos_ = start + 1;
    eat_ident_continue();
    return piece(Kind::Ident, start);
  }
  if (c == 'r') {
    // Must come before the raw string test, because `#` follows `r` in both: `r#abc` is a raw
    // identifier, while the quote in `r#"` cannot start one.
    if (c1 == '#' && is_ident_start_at(start + 2)) {
      pos_ = start + 2;
      eat_ident_continue();
      return piece(Kind::RawIdent, start);
    }
    if ((c1 == '#' || c1 == '"') && start + 1 < end_) return raw_string(start, 1, Literal::RawStr);
  } else if (c == 'b' || c == 'c') {
    const bool byte = c == 'b';
    // Only `b` has a quoted character form; `c'x'` falls through to the identifier `c`, followed
    // by a char literal.
    if (byte && c1 == '\'') {
      pos_ = start + 2;
      if (!single_quoted()) return fault(Fault::UnterminatedChar, start, Literal::Byte);
      eat_suffix();
      return piece(Kind::Literal, start, Literal::Byte);
    }
    if (c1 == '"') {
      pos_ = start + 2;
      const Literal kind = byte ? Literal::ByteStr : Literal::CStr;
      if (!double_quoted()) return fault(Fault::UnterminatedString, start, kind);
      eat_suffix();
      return piece(Kind::Literal, start, kind);
    }
    const unsigned char c2 = at(start + 2);
    if (c1 == 'r' && (c2 == '"' || c2 == '#') && start + 2 < end_) {
      return raw_string(start, 2, byte ? Literal::RawByteStr : Literal::RawCStr);
    }
  }
  // Ordinary words that merely begin with one of the three letters, such as `break`, end up here.
  pos_ = start + 1;
  eat_ident_continue();
  return piece(Kind::Ident, start);
}

Lexed lex(std::string_view text) {
  Lexed out;
  lex(text, out);
  return out;
}

void lex(std::string_view text, Lexed& out) {
  out.tokens.clear();
  out.errors.clear();
  out.tokens.reserve(text.size() / 5 + 16);
  Lexer lexer(text);
  lexer.rest(out);
}

void Lexer::rest(Lexed& out) {
  const auto keep = [&out](const Token& t) {
    if (t.kind == Kind::Error) {
      out.errors.push_back(t);
    } else if (!t.is_trivia()) {
      out.tokens.push_back(t);
    }
  };
  while (!done() && top_ && pos_ <= shebang_at_) keep(next());
  // `next_token`'s commonest pieces, made where they are kept; the position
  // in a local, which the stores of tokens cannot be taken to change.
  const auto* s = reinterpret_cast<const unsigned char*>(s_);
  uint32_t pos = pos_;
  for (;;) {
    while (pos < end_ && kSpaceByte.yes[s[pos]]) ++pos;
    if (pos >= end_) break;
    const unsigned char c = s[pos];
    const uint32_t start = pos;
    if (c < 0x80) {
      switch (kTable.cls[c]) {
        case kIdent:
          if ((c == 'r' || c == 'b' || c == 'c') && may_begin_literal(c, at(pos + 1), at(pos + 2)))
            break;
          ++pos;
          while (pos < end_ && kContinue.yes[s[pos]]) ++pos;
          if (pos < end_ && s[pos] >= 0x80) {
            pos_ = pos;
            eat_ident_continue();
            pos = pos_;
          }
          out.tokens.push_back(
              Token{start, pos - start, Kind::Ident, Literal::None, Fault::None, 0});
          continue;
        case kOpen:
        case kClose:
          ++pos;
          out.tokens.push_back(Token{start, 1, kTable.cls[c] == kOpen ? Kind::Open : Kind::Close,
                                     Literal::None, Fault::None, static_cast<char>(c)});
          continue;
        case kPunct:
          if (c == '/') break;
          ++pos;
          out.tokens.push_back(
              Token{start, 1, Kind::Punct, Literal::None, Fault::None, static_cast<char>(c)});
          continue;
        case kDigit: {
          // Digits that nothing continues: no `.`, exponent, base, `_` or
          // suffix, which `number` reads.
          uint32_t end = pos + 1;
          while (end < end_ && is_digit(s[end])) ++end;
          if (end < end_ && (kContinue.yes[s[end]] || s[end] == '.' || s[end] >= 0x80)) break;
          pos = end;
          out.tokens.push_back(
              Token{start, pos - start, Kind::Literal, Literal::Int, Fault::None, 0});
          continue;
        }
        default:
          break;
      }
    }
    pos_ = pos;
    keep(next());
    pos = pos_;
  }
  pos_ = pos;
}

namespace {

// A character as rustc shows it in a message: printable ASCII as it is,
// every other character escaped by its code point; bytes that are not UTF-8
// as U+FFFD, which rustc never meets, for it reads only UTF-8.
std::string show_char(std::string_view text, uint32_t at) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  const uint32_t len = c < 0x80 ? 1 : utf8_len(text, at);
  if (len == 0) return "\\u{fffd}";
  uint32_t code = len > 1 ? c & (0x7F >> len) : c;
  for (uint32_t k = 1; k < len; ++k) {
    code = code << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3F);
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", code);
  return buf;
}

const char* literal_name(Literal literal) {
  switch (literal) {
    case Literal::ByteStr:
      return "double quote byte string";
    case Literal::CStr:
      return "C string";
    default:
      return "double quote string";
  }
}

}  // namespace

std::string message(const Token& error, std::string_view text) {
  switch (error.fault) {
    case Fault::None:
      return "no error";
    case Fault::UnterminatedBlockComment:
      return "unterminated block comment";
    case Fault::UnterminatedString:
      return std::string("unterminated ") + literal_name(error.literal);
    case Fault::UnterminatedChar:
      return error.literal == Literal::Byte ? "unterminated byte constant"
                                            : "unterminated character literal";
    case Fault::UnterminatedRawString:
      return "unterminated raw string";
    case Fault::BadRawStringStart: {
      // The prefix and the `#`s, then the character that ended them, if any.
      uint32_t at = error.start + (text[error.start] == 'r' ? 1 : 2);
      while (at < error.end() && text[at] == '#') ++at;
      return "found invalid character; only `#` is allowed in raw string delimitation: " +
             (at == error.end() ? std::string("end of file") : show_char(text, at));
    }
    case Fault::TooManyHashes: {
      // Counts the opening run only: it skips the prefix to the first `#` and stops at the quote.
      uint32_t hashes = 0;
      uint32_t at = error.start;
      while (at < error.end() && text[at] != '#') ++at;
      while (at < error.end() && text[at] == '#') ++hashes, ++at;
      return "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but "
             "found " +
             std::to_string(hashes);
    }
    case Fault::UnknownCharacter:
      return "unknown start of token: " + show_char(text, error.start);
    case Fault::InvalidUtf8:
      return "invalid UTF-8: the file must be UTF-8 text";
  }
  return "lex error";
}

}  // namespace lexer
}  // namespace native
}  // namespace toolgate
