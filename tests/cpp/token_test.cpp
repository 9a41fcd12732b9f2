// The single-token readers: what each consumes, and each message and span.
#include <optional>
#include <string>

#include "common.h"
#include "iter.h"
#include "token.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Delimiter;
using proc_macro::Ident;
using proc_macro::Span;

std::string rest(IterImpl& iter) { return print(iter.drain()); }

TEST(Token, ParsePunct) {
  struct {
    const char* text;
    char ch;
    const char* fault;  // token the error is spanned on; "" for the call site; null for success
    const char* rest;
  } cases[] = {
      {", x", ',', nullptr, "x"},    {"", ',', "", ""},
      {"; x", ',', ";", "x"},  // the wrong token is consumed
      {"== x", '=', nullptr, "= x"}, {"x ,", ',', "x", ","},
      {"( , )", ',', "(", ""},       {"\xC2\xAB , \xC2\xBB x", ',', nullptr, "x"},
      {"'a", '\'', nullptr, "a"},
  };
  for (const auto& c : cases) {
    Source src(c.text);
    IterImpl iter(src.stream());
    Status s = token::parse_punct(iter, c.ch);
    if (c.fault == nullptr) {
      EXPECT_FALSE(s.has_value()) << c.text << ": " << describe(*s);
    } else {
      Span at = *c.fault ? src.span(c.fault) : kCallSite;
      EXPECT_TRUE(fails_with(s, std::string("expected `") + c.ch + "`", at)) << c.text;
    }
    EXPECT_EQ(rest(iter), c.rest) << c.text;
  }
}

TEST(Token, OptionalReadersConsumeOnlyOnAMatch) {
  {
    IterImpl iter(read("; x"));
    EXPECT_FALSE(token::parse_optional_punct(iter, ','));
    EXPECT_EQ(rest(iter), "; x");
  }
  {
    IterImpl iter(read(", , x"));
    EXPECT_TRUE(token::parse_optional_punct(iter, ','));
    EXPECT_EQ(rest(iter), ", x");
  }
  {
    IterImpl iter(read(""));
    EXPECT_FALSE(token::parse_optional_punct(iter, ','));
    EXPECT_FALSE(token::parse_optional_keyword(iter, "const").has_value());
    EXPECT_FALSE(token::parse_optional_paren(iter).has_value());
  }
  for (const char* text : {"constant", "Const", "r#const", "\"const\"", "( const )"}) {
    IterImpl iter(read(text));
    EXPECT_FALSE(token::parse_optional_keyword(iter, "const").has_value()) << text;
    EXPECT_EQ(rest(iter), print(read(text))) << text;
  }
  {
    Source src("const x");
    IterImpl iter(src.stream());
    EXPECT_EQ(token::parse_optional_keyword(iter, "const"), std::optional<Span>(src.span("const")));
    EXPECT_EQ(rest(iter), "x");
  }
  {
    Source src("\xC2\xAB const \xC2\xBB");
    IterImpl iter(src.stream());
    EXPECT_EQ(token::parse_optional_keyword(iter, "const"), std::optional<Span>(src.span("const")));
  }
  for (const char* text : {"[ x ]", "{ x }", "x", "\xC2\xAB x \xC2\xBB"}) {
    IterImpl iter(read(text));
    EXPECT_FALSE(token::parse_optional_paren(iter).has_value()) << text;
    EXPECT_FALSE(rest(iter).empty()) << text;
  }
  {
    Source src("\xC2\xAB ( x ) \xC2\xBB y");
    IterImpl iter(src.stream());
    std::optional<proc_macro::Group> g = token::parse_optional_paren(iter);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->span(), src.span("("));
    EXPECT_EQ(print(g->stream()), "x");
    EXPECT_EQ(rest(iter), "y");
  }
}

TEST(Token, ParseLiteral) {
  Source src("1.34 x");
  IterImpl iter(src.stream());
  Result<proc_macro::Literal> lit = token::parse_literal(iter);
  ASSERT_TRUE(lit.ok());
  EXPECT_EQ(lit.value().to_string(), "1.34");
  EXPECT_EQ(lit.value().span(), src.span("1.34"));
  Result<proc_macro::Literal> ident = token::parse_literal(iter);
  EXPECT_TRUE(fails_with(ident, "expected literal", src.span("x")));
  Result<proc_macro::Literal> end = token::parse_literal(iter);
  EXPECT_TRUE(fails_with(end, "expected literal", kCallSite));

  Source group("( 1 ) 2");
  IterImpl g(group.stream());
  Result<proc_macro::Literal> paren = token::parse_literal(g);
  EXPECT_TRUE(fails_with(paren, "expected literal", group.span("(")));
  EXPECT_EQ(rest(g), "2");  // the group was consumed
}

TEST(Token, ParseParen) {
  Source kw("since");
  const Ident since = *kw.tree("since").ident();
  struct {
    const char* text;
    const char* msg;    // null for success
    const char* fault;  // token the error is spanned on
    const char* rest;
  } cases[] = {
      {"( 1.34 ) x", nullptr, nullptr, "x"},
      {"", "expected `(` after `since`", nullptr, ""},
      {"[ 1.34 ]", "expected `(`", "[", "[ 1.34 ]"},  // not consumed
      {"{ 1.34 }", "expected `(`", "{", "{ 1.34 }"},
      {"1.34", "expected `(`", "1.34", "1.34"},
      {"\xC2\xAB ( 1.34 ) \xC2\xBB", nullptr, nullptr, ""},
      {"\xC2\xAB \xC2\xBB", "expected `(` after `since`", nullptr, ""},
  };
  for (const auto& c : cases) {
    Source src(c.text, kw.next_id());
    IterImpl iter(src.stream());
    Result<proc_macro::Group> g = token::parse_paren(since, iter);
    if (c.msg == nullptr) {
      ASSERT_TRUE(g.ok()) << c.text << ": " << describe(g.error());
      EXPECT_EQ(g.value().delimiter(), Delimiter::Parenthesis);
      EXPECT_EQ(g.value().span(), src.span("("));
      EXPECT_EQ(print(g.value().stream()), "1.34");
    } else {
      Span at = c.fault ? src.span(c.fault) : kw.span("since");
      EXPECT_TRUE(fails_with(g, c.msg, at)) << c.text;
    }
    EXPECT_EQ(rest(iter), c.rest) << c.text;
  }
  Source any("any");
  IterImpl empty(read(""));
  Result<proc_macro::Group> g = token::parse_paren(*any.tree("any").ident(), empty);
  EXPECT_TRUE(fails_with(g, "expected `(` after `any`", any.span("any")));
}

TEST(Token, ParseEnd) {
  IterImpl empty(read("\xC2\xAB \xC2\xBB"));
  EXPECT_FALSE(token::parse_end(empty).has_value());

  Source src("b c");
  IterImpl iter(src.stream());
  EXPECT_TRUE(fails_with(token::parse_end(iter), "unexpected token", src.span("b")));
  EXPECT_EQ(rest(iter), "c");  // only `b` was taken

  Source hidden("\xC2\xAB b \xC2\xBB");
  IterImpl h(hidden.stream());
  EXPECT_TRUE(fails_with(token::parse_end(h), "unexpected token", hidden.span("b")));
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
