// A Rust lexer over arbitrary bytes, for tools that must read real source
// files without compiling them, and for the fuzz target that feeds it noise.
//
// It follows rustc's own lexer token by token, so that a tool never mistakes a
// comment, a string or a char literal for code, nor code for one of those:
//   - comments: `//…` to the end of the line, `/*…*/` nested, doc comments
//     alike (they are attributes to rustc, but never selectors);
//   - literals: numbers (`1.34.2` is `1.34`, `.`, `2`; `1.` before anything but
//     a digit, an identifier or a second `.` is a float), chars and byte chars,
//     strings, byte strings and C strings with their escapes, raw strings
//     `r#"…"#` with up to 255 `#`, each with its suffix;
//   - `'a` is a lifetime and `'a'` a char, decided as rustc decides them;
//   - identifiers and raw identifiers (`r#x`); the first line is a shebang
//     when it starts with `#!` not followed by `[`; a leading byte order mark
//     is whitespace.
// Identifiers are ASCII ones plus every non-ASCII character that is not
// whitespace, nor one of the signs of Latin-1 (U+00A0 to U+00BF but ª µ · º,
// and × ÷), which start no token: rustc narrows that to
// XID_Start/XID_Continue, which changes how a few more symbols are reported,
// never where a token ends in valid code. Latin-1's signs are those met
// most, and two of them, `«` `»`, are the reader's notation for invisible
// groups (reader.h).
//
// Every byte of the input ends in exactly one piece: a token, a comment,
// whitespace, or an error. An error is where rustc's lexer reports one (an
// unterminated comment, string, char or raw string, a bad raw string opening,
// a character that starts no token, bytes that are not UTF-8); lexing goes on
// after it, so one bad spot costs one error, not the rest of the file.
// Offsets are 32-bit: inputs are at most 4 GiB - 1 bytes (kMaxInput).
#ifndef TOOLGATE_NATIVE_LEXER_H_
#define TOOLGATE_NATIVE_LEXER_H_

#include <cstdint>  // uint32_t, uint8_t
#include <string>
#include <string_view>
#include <vector>

namespace toolgate {
namespace native {
namespace lexer {

constexpr uint32_t kMaxInput = 0xFFFFFFFFu;

// The length of the UTF-8 character at `s[i]` (i < s.size()), or 0 when the
// bytes there are not one: overlong forms, surrogates and past U+10FFFF are
// not.
uint32_t utf8_len(std::string_view s, size_t i);

enum class Kind : uint8_t {
  Whitespace,
  LineComment,
  BlockComment,
  Shebang,
  Ident,
  RawIdent,  // `r#name`
  Lifetime,  // `'name`, `'r#name` too
  Literal,
  Punct,  // one character of `;,.@#~?:$=!<>-&|+*/^%`
  Open,   // `(`, `[` or `{`
  Close,  // `)`, `]` or `}`
  Error,
};

enum class Literal : uint8_t {
  None,  // not a literal
  Int,
  Float,
  Char,
  Byte,
  Str,
  ByteStr,
  CStr,
  RawStr,
  RawByteStr,
  RawCStr,
};

enum class Fault : uint8_t {
  None,
  UnterminatedBlockComment,
  UnterminatedString,  // also byte and C strings
  UnterminatedChar,    // also byte chars
  UnterminatedRawString,
  BadRawStringStart,  // `r#` followed by neither `#` nor `"`
  TooManyHashes,      // more than 255 `#` around a raw string
  UnknownCharacter,   // a character that starts no token, such as `\`
  InvalidUtf8,
};

struct Token {
  uint32_t start;
  uint32_t len;
  Kind kind;
  Literal literal;  // Literal, and the literal an Error was meant to be
  Fault fault;      // Error
  char ch;          // Punct, Open, Close

  uint32_t end() const { return start + len; }
  bool is_punct(char c) const { return kind == Kind::Punct && ch == c; }
  bool is_trivia() const {
    return kind == Kind::Whitespace || kind == Kind::LineComment || kind == Kind::BlockComment ||
           kind == Kind::Shebang;
  }
};

// What is lexed: a source file, whose first line may be a shebang and which
// may begin with a byte order mark, or a piece of code (what
// `TokenStream::from_str` reads, and a `#!` read apart), which has neither.
enum class Input : uint8_t { File, Fragment };

struct Lexed;

// One piece at a time, trivia included; `Error` pieces are part of the
// sequence, so the pieces always tile the input.
class Lexer {
 public:
  // `text` must outlive the lexer and be at most kMaxInput bytes long.
  explicit Lexer(std::string_view text, Input input = Input::File);

  bool done() const { return pos_ >= end_; }
  // The next piece; only when not `done()`.
  Token next();
  // The same, past any ASCII whitespace first: for those who skip it.
  Token next_token();

 private:
  friend void lex(std::string_view text, Lexed& out);
  // Every piece left, as `lex` keeps them.
  void rest(Lexed& out);
  static uint32_t shebang_len(std::string_view text);

  Token piece(Kind kind, uint32_t start, Literal literal = Literal::None) const;
  Token fault(Fault fault, uint32_t start, Literal literal = Literal::None) const;
  unsigned char at(uint32_t i) const { return i < end_ ? static_cast<unsigned char>(s_[i]) : 0; }
  bool is_ident_start_at(uint32_t i) const;
  // `utf8_len` at `i`; 1 past the end, where `at` reads a NUL.
  uint32_t char_len(uint32_t i) const {
    return i < end_ ? utf8_len(std::string_view(s_, end_), i) : 1;
  }
  // The same, but 1 for a byte that begins no character: a step that always
  // moves.
  uint32_t step_len(uint32_t i) const {
    const uint32_t n = char_len(i);
    return n ? n : 1;
  }
  bool is_unicode_space(uint32_t i, uint32_t len) const;
  bool is_latin1_sign(uint32_t i, uint32_t len) const;
  uint32_t find2(uint32_t i, unsigned char a, unsigned char b) const;
  void eat_ident_continue();
  void eat_suffix();

  // The rest of a run of whitespace, ASCII or not, that began at `start`.
  Token whitespace(uint32_t start);
  Token block_comment(uint32_t start);
  Token number(uint32_t start);
  Token lifetime_or_char(uint32_t start);
  bool single_quoted();
  bool double_quoted();
  Token raw_string(uint32_t start, uint32_t prefix, Literal literal);
  Token ident(uint32_t start);
  Token non_ascii(uint32_t start);

  const char* s_;
  uint32_t pos_;
  uint32_t end_;
  // Where the shebang may stand: after a byte order mark, if there is one.
  uint32_t shebang_at_;
  bool top_;
};

// The tokens a parser reads (no trivia, no errors), and the errors apart.
struct Lexed {
  std::vector<Token> tokens;
  std::vector<Token> errors;
};
Lexed lex(std::string_view text);
// The same into `out`, whose vectors keep their room: a tool that lexes
// many files saves an allocation per file, and the return of its memory.
void lex(std::string_view text, Lexed& out);

// What went wrong, as rustc words it; the text is needed for the character
// of `UnknownCharacter` and the count of `TooManyHashes`.
std::string message(const Token& error, std::string_view text);

inline std::string_view text_of(const Token& token, std::string_view text) {
  return text.substr(token.start, token.len);
}

}  // namespace lexer
}  // namespace native
}  // namespace toolgate

#endif  // TOOLGATE_NATIVE_LEXER_H_
