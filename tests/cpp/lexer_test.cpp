// The Rust lexer that tools read real files with: it must cut tokens where
// rustc does, never read a comment, string or char as code, report each
// fault at its offset, and account for every byte of any input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>  // strlen
#include <random>
#include <string>
#include <vector>

#include "lexer.h"

namespace toolgate {
namespace native {
namespace lexer {
namespace {

// Gives the short tag that the expected strings use. A literal is told apart by its `literal`
// field, since all of them share one kind, while punctuation and both sides of a bracket share
// `p`, so `(` reads `p:(`. Any other kind gives `?`, which no table expects, so a comment or a
// fault among the tokens shows as a mismatch.
std::string kind_name(const Token& t) {
  switch (t.kind) {
    case Kind::Ident:
      return "id";
    case Kind::RawIdent:
      return "raw";
    case Kind::Lifetime:
      return "lt";
    case Kind::Literal:
      switch (t.literal) {
        case Literal::Int:
          return "int";
        case Literal::Float:
          return "float";
        case Literal::Char:
          return "char";
        case Literal::Byte:
          return "byte";
        case Literal::Str:
          return "str";
        case Literal::ByteStr:
          return "bstr";
        case Literal::CStr:
          return "cstr";
        case Literal::RawStr:
          return "rstr";
        case Literal::RawByteStr:
          return "rbstr";
        case Literal::RawCStr:
          return "rcstr";
        // Leaves the inner switch for the `?lit` below it, so a literal token with no literal type
        // set fails its row instead of passing as another kind.
        case Literal::None:
          break;
      }
      return "?lit";
    case Kind::Punct:
    case Kind::Open:
    case Kind::Close:
      return "p";
    default:
      return "?";
  }
}

// The tokens as `kind:text`, separated by spaces.
std::string tokens_of(std::string_view text) {
  std::string out;
  // The loop reads a member of the temporary that `lex` returns; binding to that member keeps the
  // whole result alive until the loop ends.
  for (const Token& t : lex(text).tokens) {
    if (!out.empty()) out += ' ';
    out += kind_name(t) + ":" + std::string(text_of(t, text));
  }
  return out;
}

// The number rows turn on what follows the dot: `1. ` is a float, but `1.x` and `1..2` leave `1`
// an int with the dots apart. Punctuation comes one character at a time, so `+=` is `p:+ p:=`. In
// the last rows, a first line that opens with `#!` is dropped unless a `[` comes next, past blanks
// and plain comments; a doc comment in between does not count as such, so `#!//! doc` is dropped
// as a line. A byte order mark ahead of it changes nothing.
TEST(Lexer, CutsTokensAsRustc) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"1.34.2", "float:1.34 p:. int:2"},
      {"2019-01-01", "int:2019 p:- int:01 p:- int:01"},
      {"1. 1.x 1..2", "float:1. int:1 p:. id:x int:1 p:. p:. int:2"},
      {"1e5 1.5e-3 1.e3", "float:1e5 float:1.5e-3 int:1 p:. id:e3"},
      {"0x1F 0b101u8 1_000i32 0o7 0xE5", "int:0x1F int:0b101u8 int:1_000i32 int:0o7 int:0xE5"},
      {"1.34f64 2019-01-01u8", "float:1.34f64 int:2019 p:- int:01 p:- int:01u8"},
      {"r#stable r#fn r#a_1 _ x", "raw:r#stable raw:r#fn raw:r#a_1 id:_ id:x"},
      {"'a 'static 'r#try '_", "lt:'a lt:'static lt:'r#try lt:'_"},
      {R"('b' '\n' '\'' '\\' 'é' 'ab')",
       R"(char:'b' char:'\n' char:'\'' char:'\\' char:'é' char:'ab')"},
      {"x'a", "id:x lt:'a"},
      {R"("a\"b" "\\" "multi
line" "q"suffix)",
       "str:\"a\\\"b\" str:\"\\\\\" str:\"multi\nline\" str:\"q\"suffix"},
      {R"##(r"a\" r#"a"b"# r##"x"#y"##)##", R"##(rstr:r"a\" rstr:r#"a"b"# rstr:r##"x"#y"##)##"},
      {R"(b'x' b"x" c"x" br"x" cr#"x"# br##"a"#b"##)",
       R"(byte:b'x' bstr:b"x" cstr:c"x" rbstr:br"x" rcstr:cr#"x"# rbstr:br##"a"#b"##)"},
      {"r###\"a\"####", "rstr:r###\"a\"### p:#"},
      {"b c r br", "id:b id:c id:r id:br"},
      {"return byte crate cr bx rb b_1 r2",
       "id:return id:byte id:crate id:cr id:bx id:rb id:b_1 "
       "id:r2"},
      // Strings and comments longer than a word, their ends anywhere in one.
      {R"("a long string, with \\ and \" in it, and past a word" x)",
       R"(str:"a long string, with \\ and \" in it, and past a word" id:x)"},
      {"/* a comment /* nested twice /* deep */ and on */ past words */ y", "id:y"},
      {"a /* x /* y */ z */ b // c\nd", "id:a id:b id:d"},
      {"/**/ a /*/ x */ b", "id:a id:b"},
      {"::a+=b->c", "p:: p:: id:a p:+ p:= id:b p:- p:> id:c"},
      {"( [ { } ] )", "p:( p:[ p:{ p:} p:] p:)"},
      {"h\xC3\xA9llo \xE2\x80\xA8 x", "id:h\xC3\xA9llo id:x"},
      {"\xC2\xB5s x\xC2\xB7 \xC2\xAA\xC2\xBA", "id:\xC2\xB5s id:x\xC2\xB7 id:\xC2\xAA\xC2\xBA"},
      {"#!/bin/sh\nfn", "id:fn"},
      {"#![allow(x)]", "p:# p:! p:[ id:allow p:( id:x p:) p:]"},
      {"#! /* c */ // d\n [x]", "p:# p:! p:[ id:x p:]"},
      {"#!//! doc\n[x]", "p:[ id:x p:]"},
      {"\xEF\xBB\xBF#!/usr/bin/env run\nx", "id:x"},
      {"\xEF\xBB\xBF"
       "a",
       "id:a"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.text), c.want) << c.text;
}

// A piece of code has no first line to read apart: `#!` there is code.
TEST(Lexer, AFragmentHasNoShebang) {
  for (const char* text : {"#!x", "#!/bin/sh\nfn"}) {
    std::string got;
    // The header has no step because `next_token` moves the lexer on. Blanks and comments are left
    // out by hand here, as this loop does not go through `lex`.
    for (Lexer lexer(text, Input::Fragment); !lexer.done();) {
      const Token t = lexer.next_token();
      if (t.is_trivia()) continue;
      got += (got.empty() ? "" : " ") + kind_name(t) + ":" + std::string(text_of(t, text));
    }
    // The third byte tells the two inputs apart: `x` in the first, `/` in the second. Read as a
    // whole file, the second yields `id:fn` alone.
    EXPECT_EQ(got, text[2] == 'x' ? "p:# p:! id:x" : "p:# p:! p:/ id:bin p:/ id:sh id:fn") << text;
  }
}

TEST(Lexer, NeverReadsCommentsOrLiteralsAsCode) {
  // Each hides `gate` where a naive scan would see it; none may yield it.
  const char* cases[] = {
      "// gate\n",
      "/* gate */",
      "/* /* gate */ gate */",
      "/** gate */ //! gate\n",
      "\"gate\"",
      "\"\\\" gate\"",
      "r#\"\" gate \"#",
      "r##\"\"# gate \"##",
      "b\"gate\" c\"gate\" br#\"gate\"#",
      "'\"' \"gate\"",
      "'/' \"gate\"",
  };
  for (const char* text : cases) {
    const Lexed lexed = lex(text);
    for (const Token& t : lexed.tokens) {
      // Compares the token's whole text, so the string token `"gate"` passes, its quotes being
      // part of it, and a bare `gate` fails. In `'"' "gate"`, taking the quoted `"` for the start
      // of a string would close that string before `gate` and leave it bare.
      EXPECT_NE(text_of(t, text), "gate") << text;
    }
    // Without this, a lexer that took the input for an unterminated literal and swallowed the rest
    // would pass the check above.
    EXPECT_TRUE(lexed.errors.empty()) << text;
  }
}

TEST(Lexer, ReportsFaultsWhereRustcDoes) {
  const struct {
    const char* text;
    // A byte offset, not a character count.
    uint32_t at;
    const char* message;
    const char* rest;  // tokens lexed around the fault
  } cases[] = {
      {"a /* b /* c */", 2, "unterminated block comment", "id:a"},
      {"a \"b", 2, "unterminated double quote string", "id:a"},
      {"a \"a string that runs on past a word \\", 2, "unterminated double quote string", "id:a"},
      {"a /* a comment that runs on past a word *", 2, "unterminated block comment", "id:a"},
      {"b\"x", 0, "unterminated double quote byte string", ""},
      {"c\"x", 0, "unterminated C string", ""},
      {"x '", 2, "unterminated character literal", "id:x"},
      {"' x", 0, "unterminated character literal", ""},
      {"'\\n\nx", 0, "unterminated character literal", "id:x"},
      {"b'x", 0, "unterminated byte constant", ""},
      {"r#\"a\" b", 0, "unterminated raw string", ""},
      {"r##x y", 0, "found invalid character; only `#` is allowed in raw string delimitation: x",
       "id:y"},
      {"br#", 0,
       "found invalid character; only `#` is allowed in raw string delimitation: end of file", ""},
      {"a \\ b", 2, "unknown start of token: \\", "id:a id:b"},
      {"a ` b", 2, "unknown start of token: `", "id:a id:b"},
      {"a \x1b b", 2, "unknown start of token: \\u{1b}", "id:a id:b"},
      {"a\xC2\xAB"
       "b",
       1, "unknown start of token: \\u{ab}", "id:a id:b"},
      {"'x\xC3\x97y", 2, "unknown start of token: \\u{d7}", "lt:'x id:y"},
      {"r#\xC2\xA7", 0,
       "found invalid character; only `#` is allowed in raw string delimitation: \\u{a7}", ""},
      {"a \xFF\xFE b", 2, "invalid UTF-8: the file must be UTF-8 text", "id:a id:b"},
      {"a \xED\xA0\x80 b", 2, "invalid UTF-8: the file must be UTF-8 text", "id:a id:b"},
  };
  for (const auto& c : cases) {
    const Lexed lexed = lex(c.text);
    // Exactly one fault for each input: two bad bytes in a row, `\xFF\xFE`, make one error, not
    // two. It must stop the test on failure, because the lines below index the first error.
    ASSERT_EQ(lexed.errors.size(), 1u) << c.text;
    EXPECT_EQ(lexed.errors[0].start, c.at) << c.text;
    // These two faults run to the end of the input: `a "b` starts its fault at 2 and ends it at 4.
    // Others can stop sooner, as the character left open before a newline does, with `x` still
    // lexed on the next line.
    if (lexed.errors[0].fault == Fault::UnterminatedString ||
        lexed.errors[0].fault == Fault::UnterminatedBlockComment) {
      EXPECT_EQ(lexed.errors[0].end(), std::strlen(c.text)) << c.text;
    }
    EXPECT_EQ(message(lexed.errors[0], c.text), c.message) << c.text;
    EXPECT_EQ(tokens_of(c.text), c.rest) << c.text;
  }

  // One more than the 255 allowed.
  const std::string hashes(256, '#');
  const std::string many = "r" + hashes + "\"x\"" + hashes + " y";
  const Lexed lexed = lex(many);
  ASSERT_EQ(lexed.errors.size(), 1u);
  // The fault covers the whole raw string, closing hashes included: 1 + 256 + 3 + 256 = 516 of the
  // 518 bytes. Only ` y` is left, so lexing goes on right after it.
  EXPECT_EQ(lexed.errors[0].len, many.size() - 2);
  EXPECT_EQ(message(lexed.errors[0], many),
            "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but "
            "found 256");
  EXPECT_EQ(tokens_of(many), "id:y");
}

// Whatever the bytes, the pieces tile the input without gaps or empty
// pieces, the lexer ends, and `lex` keeps exactly the tokens and errors
// among them.
void expect_tiles(const std::string& text) {
  Lexer lexer(text);
  // Where the next piece must start: the end of the one before.
  uint32_t at = 0;
  Lexed pieces;
  while (!lexer.done()) {
    const Token t = lexer.next();
    ASSERT_EQ(t.start, at) << text;
    // An empty piece would leave the lexer where it was, and this loop might never end.
    ASSERT_GT(t.len, 0u) << text;
    at = t.end();
    if (t.kind == Kind::Error) pieces.errors.push_back(t);
    if (t.kind != Kind::Error && !t.is_trivia()) pieces.tokens.push_back(t);
  }
  // Catches a lexer that says it is done before the last byte.
  ASSERT_EQ(at, text.size()) << text;
  const Lexed lexed = lex(text);
  const auto same = [](const std::vector<Token>& a, const std::vector<Token>& b) {
    // The sizes are compared first, since `std::equal` with three iterators would read past the
    // end of a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) {
             return x.start == y.start && x.len == y.len && x.kind == y.kind &&
                    x.literal == y.literal && x.fault == y.fault && x.ch == y.ch;
           });
  };
  EXPECT_TRUE(same(lexed.tokens, pieces.tokens)) << text;
  EXPECT_TRUE(same(lexed.errors, pieces.errors)) << text;
}

TEST(Lexer, EveryByteEndsInOnePiece) {
  // Inputs that stop in the middle of something: a prefix without its quote, an escape without its
  // character, a byte order mark cut short.
  for (const char* text : {"", "#!", "#!\n", "#![", "\xEF\xBB\xBF", "\xEF\xBB", "r", "r#", "b'",
                           "'", "''", "'\\", "\"\\", "/*", "/*/", "1e", "0x", "1._", "'r#"}) {
    expect_tiles(text);
  }
  // Random text over the characters that matter most to the lexer.
  const std::string alphabet = "r#\"'bc/*\n\\ 1.e_x-+![]{}()\xC3\xA9\xE2\x80\xA8\xFF\x80";
  // A fixed seed, so each run tries the same texts and a failure can be repeated.
  std::mt19937 random(20261221);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int len = static_cast<int>(random() % 40);
    // Picks single bytes, so the multibyte characters in the alphabet are often split and the text
    // is often not valid UTF-8. Lengths run from 0 to 39.
    for (int i = 0; i < len; ++i) text += alphabet[random() % alphabet.size()];
    expect_tiles(text);
  }
}

TEST(Lexer, DeepNestingAndLongRunsCostNoStack) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "/*";
  for (int i = 0; i < 200000; ++i) deep += "*/";
  // A lexer that called itself for each nested comment would need 200000 frames here. The closers
  // match the openers exactly, so the result is one finished comment: no tokens and no fault.
  const Lexed lexed = lex(deep);
  EXPECT_TRUE(lexed.tokens.empty());
  EXPECT_TRUE(lexed.errors.empty());
  std::string bangs;
  for (int i = 0; i < 100000; ++i) bangs += "#!";
  expect_tiles(bangs);
}

}  // namespace
}  // namespace lexer
}  // namespace native
}  // namespace toolgate
