// Errors: their ranges, and their rendering as `compile_error ! { "…" }`.
#include <string>

#include "common.h"
#include "error.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Delimiter;
using proc_macro::Spacing;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

// The range runs from the first to the last top-level tree inside the group, and a nested group
// counts as one tree, shown by its opening delimiter: `( a [ b c ] )` gives `a` to `[`. With
// nothing inside, both ends fall back to the group itself.
TEST(Error, GroupCoversTheTopLevelContents) {
  struct {
    const char* text;
    const char* begin;
    const char* end;
  } cases[] = {
      {"( )", "(", "("},
      {"( 1.34 )", "1.34", "1.34"},
      {"( 1 . 34 x )", "1", "x"},
      {"( \xC2\xAB 1.34 \xC2\xBB )", "\xC2\xAB", "\xC2\xAB"},  // not entered
      {"( \xC2\xAB \xC2\xBB )", "\xC2\xAB", "\xC2\xAB"},
      {"( a [ b c ] )", "a", "["},
      {"( [ b c ] )", "[", "["},
  };
  for (const auto& c : cases) {
    Arena arena;
    Source src(c.text);
    Error e = Error::group(arena, src.group("("), "m");
    EXPECT_EQ(describe(e), describe(src.span(c.begin), src.span(c.end), "m")) << c.text;
  }
  Error ranged = Error::new2(Span(3), Span(8), "r");
  EXPECT_EQ(describe(ranged), describe(Span(3), Span(8), "r"));
  // One span serves as both ends, so 4 to 4.
  Error one(Span(4), "o");
  EXPECT_EQ(describe(one), describe(Span(4), Span(4), "o"));
}

// The three trees of the rendering, checked field by field.
void expect_compile_error(const TokenStream& out, Span begin, Span end, const std::string& msg) {
  const auto& trees = out.entries;
  // An `ASSERT` returns from this helper alone, not from the test that called it. It must come
  // before the indexing below, which would read past the end of a shorter stream.
  ASSERT_EQ(trees.len, 3u) << print(out);
  ASSERT_EQ(trees.data[0].kind, TokenTree::Kind::Ident);
  EXPECT_EQ(str(trees.data[0].text), "compile_error");
  // The range is carried by two spans: the name and the `!` sit on its beginning, the braces and
  // the string on its end. That lets rustc underline everything from one to the other.
  EXPECT_EQ(trees.data[0].span, begin);
  ASSERT_EQ(trees.data[1].kind, TokenTree::Kind::Punct);
  EXPECT_EQ(trees.data[1].ch, '!');
  EXPECT_EQ(trees.data[1].spacing, Spacing::Alone);
  EXPECT_EQ(trees.data[1].span, begin);
  ASSERT_EQ(trees.data[2].kind, TokenTree::Kind::Group);
  EXPECT_EQ(trees.data[2].delimiter, Delimiter::Brace);
  EXPECT_EQ(trees.data[2].span, end);
  const TokenStream& body = trees.data[2].stream;
  ASSERT_EQ(body.entries.len, 1u);
  const TokenTree& lit = body.entries.data[0];
  ASSERT_EQ(lit.kind, TokenTree::Kind::Literal);
  // The literal keeps the raw message plus a mark that it is a made string. Quotes and backslashes
  // are therefore compared unescaped here; the escaped form appears when it is printed.
  EXPECT_TRUE(lit.made_string);
  EXPECT_EQ(str(lit.text), msg);
  EXPECT_EQ(lit.span, end);
}

TEST(Error, RendersAsCompileError) {
  // Besides plain text, these are the messages that escaping could spoil: empty, with quotes, with
  // backslashes, with a line break.
  const std::string messages[] = {"unexpected token", "",     "say \"hi\"",
                                  "back\\slash \\\"", "a\nb", "expected `(` after `since`"};
  Arena arena;
  for (const std::string& msg : messages) {
    const Str text(msg.data(), msg.size());
    expect_compile_error(Error(Span(5), text).into_compile_error(arena), Span(5), Span(5), msg);
    expect_compile_error(Error::new2(Span(2), Span(9), text).into_compile_error(arena), Span(2),
                         Span(9), msg);
  }
  EXPECT_EQ(
      print(Error(kCallSite, "unexpected token").into_compile_error(arena), PrintOptions{true}),
      "compile_error@0 !@0 {@0 \"unexpected token\"@0 }");
  EXPECT_EQ(print(Error(kCallSite, "").into_compile_error(arena)), "compile_error ! { \"\" }");
  // The printed form must be a valid Rust string: `say "hi" \` comes out with a backslash before
  // each quote and the last backslash doubled.
  EXPECT_EQ(print(Error(kCallSite, "say \"hi\" \\").into_compile_error(arena)),
            "compile_error ! { \"say \\\"hi\\\" \\\\\" }");
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
