// Errors: their ranges, and their rendering as `compile_error ! { "…" }`.
#include <string>
#include <utility>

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
    Source src(c.text);
    Error e = Error::group(src.group("("), "m");
    EXPECT_EQ(describe(e), describe(src.span(c.begin), src.span(c.end), "m")) << c.text;
  }
  Error ranged = Error::new2(Span(3), Span(8), "r");
  EXPECT_EQ(describe(ranged), describe(Span(3), Span(8), "r"));
  Error one(Span(4), std::string("o"));
  EXPECT_EQ(describe(one), describe(Span(4), Span(4), "o"));
}

// The three trees of the rendering, checked field by field.
void expect_compile_error(TokenStream out, Span begin, Span end, const std::string& msg) {
  const auto& trees = out.trees();
  ASSERT_EQ(trees.size(), 3u) << print(out);
  ASSERT_TRUE(out.splices().empty());
  ASSERT_NE(trees[0].ident(), nullptr);
  EXPECT_EQ(trees[0].ident()->to_string(), "compile_error");
  EXPECT_EQ(trees[0].span(), begin);
  ASSERT_NE(trees[1].punct(), nullptr);
  EXPECT_EQ(trees[1].punct()->as_char(), '!');
  EXPECT_EQ(trees[1].punct()->spacing(), Spacing::Alone);
  EXPECT_EQ(trees[1].span(), begin);
  ASSERT_NE(trees[2].group(), nullptr);
  EXPECT_EQ(trees[2].group()->delimiter(), Delimiter::Brace);
  EXPECT_EQ(trees[2].span(), end);
  TokenStream body = trees[2].group()->stream();
  ASSERT_EQ(body.trees().size(), 1u);
  const proc_macro::Literal* lit = body.trees()[0].literal();
  ASSERT_NE(lit, nullptr);
  EXPECT_TRUE(lit->is_made_string());
  EXPECT_EQ(lit->string_value(), msg);
  EXPECT_EQ(lit->span(), end);
}

TEST(Error, RendersAsCompileError) {
  const std::string messages[] = {"unexpected token", "",     "say \"hi\"",
                                  "back\\slash \\\"", "a\nb", "expected `(` after `since`"};
  for (const std::string& msg : messages) {
    expect_compile_error(Error(Span(5), msg).into_compile_error(), Span(5), Span(5), msg);
    expect_compile_error(Error::new2(Span(2), Span(9), msg).into_compile_error(), Span(2), Span(9),
                         msg);
  }
  EXPECT_EQ(print(Error(kCallSite, "unexpected token").into_compile_error(), PrintOptions{true}),
            "compile_error@0 !@0 {@0 \"unexpected token\"@0 }");
  EXPECT_EQ(print(Error(kCallSite, "").into_compile_error()), "compile_error ! { \"\" }");
  EXPECT_EQ(print(Error(kCallSite, "say \"hi\" \\").into_compile_error()),
            "compile_error ! { \"say \\\"hi\\\" \\\\\" }");
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
