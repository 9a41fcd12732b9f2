// The reader must lex as rustc does, or every other test checks the wrong
// tokens.
#include <stdexcept>
#include <string>

#include "common.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Delimiter;
using proc_macro::Spacing;
using proc_macro::TokenTree;

struct LexCase {
  const char* text;
  const char* tokens;  // printed with one `|` between top-level trees
};

std::string top_level(const char* text) {
  std::string out;
  const proc_macro::TokenStream stream = read(text);
  for (const TokenTree& tree : stream.trees()) {
    if (!out.empty()) out += "|";
    out += print(tree);
  }
  return out;
}

TEST(Reader, LexesAsRustc) {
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
  for (const auto& c : cases) EXPECT_EQ(print(read(c.text)), c.printed) << c.text;
  Source src("== ,");
  EXPECT_EQ(src.tree("=", 1).punct()->spacing(), Spacing::Joint);
  EXPECT_EQ(src.tree("=", 2).punct()->spacing(), Spacing::Alone);
  EXPECT_EQ(src.tree(",").punct()->spacing(), Spacing::Alone);
}

TEST(Reader, NumbersSpansInSourceOrderGroupFirst) {
  Source src("a ( b , c ) \xC2\xAB d \xC2\xBB , e");
  EXPECT_EQ(src.span("a").id(), 1u);
  EXPECT_EQ(src.span("(").id(), 2u);
  EXPECT_EQ(src.span("b").id(), 3u);
  EXPECT_EQ(src.span(",").id(), 4u);
  EXPECT_EQ(src.span("c").id(), 5u);
  EXPECT_EQ(src.span("\xC2\xAB").id(), 6u);
  EXPECT_EQ(src.span("d").id(), 7u);
  EXPECT_EQ(src.span(",", 2).id(), 8u);
  EXPECT_EQ(src.span("e").id(), 9u);
  EXPECT_EQ(src.next_id(), 10u);
  EXPECT_EQ(print(src.stream(), PrintOptions{true}),
            "a@1 (@2 b@3 ,@4 c@5 ) \xC2\xAB@6 d@7 \xC2\xBB ,@8 e@9");
  EXPECT_EQ(src.group("\xC2\xAB").delimiter(), Delimiter::None);
  EXPECT_EQ(Source("x", 40).span("x").id(), 40u);
  EXPECT_THROW(src.span("zz"), std::out_of_range);
  EXPECT_THROW(src.span(",", 3), std::out_of_range);
}

TEST(Reader, RejectsMalformedText) {
  for (const char* text : {"(", ")", "( ]", "\"open", "\xC2\xAB x", "\\"}) {
    EXPECT_THROW(read(text), std::invalid_argument) << text;
  }
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
