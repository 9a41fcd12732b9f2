// The reader must lex as rustc does, or every other test checks the wrong
// tokens.
#include <memory>
#include <stdexcept>
#include <string>

#include "common.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Delimiter;
using proc_macro::Spacing;
using proc_macro::TokenTree;

// Checks the helper that turns source text into the token trees other tests feed to the library,
// mostly by printing the trees back and comparing text. `read` builds a stream in a caller's
// arena, while `Source` also finds trees and spans by their text and occurrence. Spans are
// numbered from a chosen first id, so expected errors can name exact tokens. The last tests turn
// to the printer itself: how it quotes made strings and shows streams still held by the fake
// server.
struct LexCase {
  const char* text;
  const char* tokens;  // printed with one `|` between top-level trees
};

std::string top_level(const char* text) {
  std::string out;
  // Declared before the stream, and so destroyed after it, because the trees are built in this
  // arena.
  Arena arena;
  const proc_macro::TokenStream stream = read(arena, text);
  for (const TokenTree& tree : stream.entries) {
    if (!out.empty()) out += "|";
    out += print(tree);
  }
  return out;
}

TEST(Reader, LexesAsRustc) {
  // Unlike in lexer.h, a lifetime is two trees, a `'` and an identifier, so `'a` gives `'|a` while
  // the char `'b'` stays whole. A group counts as one tree, which is why no `|` appears inside `(
  // a [ b ] )`.
  const LexCase cases[] = {
      {"1.34", "1.34"},
      {"1.34.2", "1.34|.|2"},
      {"1.34.2.5", "1.34|.|2.5"},
      {"2019-01-01", "2019|-|01|-|01"},
      {"1.", "1."},
      {"1. x", "1.|x"},
      {"1.x", "1|.|x"},
      {"1..2", "1|.|.|2"},
      {"1u8 1.34f64 1e3 1.34e1 1.3_4 0x1F", "1u8|1.34f64|1e3|1.34e1|1.3_4|0x1F"},
      {"2019-01-01u8", "2019|-|01|-|01u8"},
      {"r#stable r#fn _ x_1", "r#stable|r#fn|_|x_1"},
      {R"("a\"b\\" 'c' '\'' b"x" b'y' r"q" r#"a"b"# br#"z"# c"s")",
       R"("a\"b\\"|'c'|'\''|b"x"|b'y'|r"q"|r#"a"b"#|br#"z"#|c"s")"},
      {"'a 'b'", "'|a|'b'"},
      {"a // comment\n b", "a|b"},
      {"( a [ b ] ) { } \xC2\xAB c \xC2\xBB", "( a [ b ] )|{ }|\xC2\xAB c \xC2\xBB"},
      // Cut by lexer.h, and so as the command-line tool cuts them.
      {"a /* b /* c */ d */ e /// doc\n f", "a|e|f"},
      {"#!x", "#|!|x"},  // code, not a file's first line
      {"'r#a 'static", "'|r#a|'|static"},
      {"h\xC3\xA9llo", "h\xC3\xA9llo"},
      // The notation starts no Rust token, so it cuts identifiers and stays
      // what it is in literals.
      {"a\xC2\xAB"
       "b\xC2\xBB"
       "c",
       "a|\xC2\xAB b \xC2\xBB|c"},
      {"\"\xC2\xAB\" '\xC2\xBB'", "\"\xC2\xAB\"|'\xC2\xBB'"},
  };
  for (const LexCase& c : cases) EXPECT_EQ(top_level(c.text), c.tokens) << c.text;
}

TEST(Reader, SpacingIsJointOnlyDirectlyBeforePunct) {
  struct {
    const char* text;
    const char* printed;
  } cases[] = {
      {"a == b", "a == b"}, {"a = = b", "a = = b"}, {"-> x", "-> x"}, {"#[a]", "# [ a ]"},
      {"-1", "- 1"},        {"'a", "'a"},           {"x.0", "x . 0"}, {"a, b", "a , b"},
  };
  // `print` puts no space after a joint punct, so the text shows the spacing: `==` stays together
  // while `= =` does not. The `'` of a lifetime is joint too, although an identifier follows it.
  for (const auto& c : cases) EXPECT_EQ(print(Source(c.text).stream()), c.printed) << c.text;
  Source src("== ,");
  EXPECT_EQ(src.tree("=", 1).spacing, Spacing::Joint);
  EXPECT_EQ(src.tree("=", 2).spacing, Spacing::Alone);
  EXPECT_EQ(src.tree(",").spacing, Spacing::Alone);
}

TEST(Reader, NumbersSpansInSourceOrderGroupFirst) {
  // A group takes its number at the opening delimiter, before its contents, and the closing one
  // takes none: `(` is 2, `b` is 3, and `)` is passed over. Lookup goes into groups in the same
  // order, so the first `,` is the inner one, 4, and the second is 8.
  Source src("a ( b , c ) \xC2\xAB d \xC2\xBB , e");
  EXPECT_EQ(src.span("a").id, 1u);
  EXPECT_EQ(src.span("(").id, 2u);
  EXPECT_EQ(src.span("b").id, 3u);
  EXPECT_EQ(src.span(",").id, 4u);
  EXPECT_EQ(src.span("c").id, 5u);
  EXPECT_EQ(src.span("\xC2\xAB").id, 6u);
  EXPECT_EQ(src.span("d").id, 7u);
  EXPECT_EQ(src.span(",", 2).id, 8u);
  EXPECT_EQ(src.span("e").id, 9u);
  // One past the last id used; a second `Source` started from it shares no span with this one.
  EXPECT_EQ(src.next_id(), 10u);
  EXPECT_EQ(print(src.stream(), PrintOptions{true}),
            "a@1 (@2 b@3 ,@4 c@5 ) \xC2\xAB@6 d@7 \xC2\xBB ,@8 e@9");
  EXPECT_EQ(src.group("\xC2\xAB").delimiter, Delimiter::None);
  EXPECT_EQ(Source("x", 40).span("x").id, 40u);
  EXPECT_THROW(src.span("zz"), std::out_of_range);
  EXPECT_THROW(src.span(",", 3), std::out_of_range);
}

TEST(Reader, RejectsMalformedText) {
  // `'ab'` passes the lexer as a char token without an error, so the reader has to turn it down
  // itself.
  for (const char* text :
       {"(", ")", "( ]", "\"open", "\xC2\xAB x", "\\", "/* open", "r#\"x", "'1", "''", "'ab'"}) {
    Arena arena;
    EXPECT_THROW(read(arena, text), std::invalid_argument) << text;
    // The braces matter: as a statement, `Source(text)` would declare a new variable named `text`
    // instead of building a `Source` from it.
    EXPECT_THROW(Source{text}, std::invalid_argument) << text;
  }
}

// The tokens own a copy of their text: the text read may go away at once.
TEST(Reader, TokensOutliveTheTextRead) {
  Arena arena;
  auto text = std::make_unique<std::string>("fn r#f ( \"s\" ) 1.34");
  const proc_macro::TokenStream stream = read(arena, *text, 7);
  const Source src(*text);
  // Overwrites the characters in place before they are freed; a token still pointing there would
  // print `#` rather than happen to show the right text.
  text->assign(text->size(), '#');
  text.reset();
  EXPECT_EQ(print(stream, PrintOptions{true}), "fn@7 r#f@8 (@9 \"s\"@10 ) 1.34@11");
  EXPECT_EQ(print(src.stream()), "fn r#f ( \"s\" ) 1.34");
  EXPECT_EQ(str(src.tree("r#f").text), "r#f");
}

// A string that the library makes holds its value; printing quotes it the
// way the compiler's `Literal::string` does.
TEST(Reader, QuotesMadeStrings) {
  struct {
    // A `std::string` with its own length, since one value has a NUL in the middle that would end
    // a C string.
    std::string value;
    const char* quoted;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0in", 6), R"("nul\0in")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"caf\xC3\xA9 \xC2\xAB", "\"caf\xC3\xA9 \xC2\xAB\""},
      {"' ` $ {}", R"("' ` $ {}")"},
  };
  for (const auto& c : cases) {
    const Str value(c.value.data(), c.value.size());
    EXPECT_EQ(quote(value), c.quoted) << c.value;
    const TokenTree made = TokenTree::string(value);
    // The tree keeps the bare value and is quoted when printed, so a value quoted beforehand would
    // get its quotes escaped.
    EXPECT_EQ(print(made), c.quoted) << c.value;
    // Only the made string is quoted: a literal read is printed as written.
    EXPECT_EQ(print(TokenTree::literal(value)), c.value);
  }
}

TEST(Reader, PrintsUnfetchedRunsWithoutFetching) {
  Arena arena;
  FakeServer server;
  Source src("a ( b ) c");
  // The stream mixes runs held by the server with local trees, at the top level and inside a brace
  // group, so the printer meets a run first, last and nested.
  proc_macro::TokenStream stream = server.add(arena, 4, src.stream());
  stream.extend(arena, src.stream());
  proc_macro::TokenStream inner = server.add(arena, 5, src.stream());
  inner.extend(arena, TokenTree::punct(';', Spacing::Joint));
  inner.extend(arena, server.add(arena, 6, src.stream()));
  stream.extend(arena, TokenTree::group(Delimiter::Brace, inner, proc_macro::Span(70)));
  EXPECT_EQ(print(stream, PrintOptions{true}),
            "<foreign 4> a@1 (@2 b@3 ) c@4 {@70 <foreign 5> ;@0<foreign 6> }");
  // Both kinds of request are counted: printing must neither expand a run nor ask whether it is
  // empty.
  EXPECT_EQ(server.expands(4) + server.expands(5) + server.expands(6), 0);
  EXPECT_EQ(server.is_empties(4) + server.is_empties(5) + server.is_empties(6), 0);
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
