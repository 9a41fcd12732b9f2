// The single-token readers: what each consumes, and each message and span.
#include <cstdint>
#include <optional>
#include <string>

#include "common.h"
#include "iter.h"
#include "token.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Delimiter;
using proc_macro::Span;
using proc_macro::TokenTree;

// Runs the token readers over short streams and checks what each returns, the message and span of
// a failure, and, through `rest`, what stays in the cursor. That last part differs between
// readers: the optional ones and `parse_paren` leave a token they refuse, while `parse_punct`,
// `parse_literal` and `parse_end` consume it. A group written with `« »` has no visible delimiter,
// and the readers look through it. A cursor uses the arena and source it was made from, so these
// are declared first.
std::string rest(IterImpl& iter) { return print(iter.drain()); }

TEST(Token, ParsePunct) {
  struct {
    const char* text;
    char ch;
    // Three cases in one pointer, so null must be tested before the first character is read.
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
    Arena arena;
    Source src(c.text);
    IterImpl iter(arena, src.stream());
    Status s = token::parse_punct(iter, c.ch);
    if (c.fault == nullptr) {
      EXPECT_FALSE(s.failed) << c.text << ": " << describe(s.error);
    } else {
      // At the end of the input there is no token to blame, so the error falls on the call site.
      Span at = *c.fault ? src.span(c.fault) : kCallSite;
      EXPECT_TRUE(fails_with(s, std::string("expected `") + c.ch + "`", at)) << c.text;
    }
    // One token is gone even after a failure: `x ,` leaves `,`, and `( , )` leaves nothing, as the
    // whole group counts as one. A match takes a single character, so `== x` leaves `= x`.
    EXPECT_EQ(rest(iter), c.rest) << c.text;
  }
}

TEST(Token, OptionalReadersConsumeOnlyOnAMatch) {
  Arena arena;
  {
    IterImpl iter(arena, read(arena, "; x"));
    EXPECT_FALSE(token::parse_optional_punct(iter, ','));
    EXPECT_EQ(rest(iter), "; x");
  }
  {
    IterImpl iter(arena, read(arena, ", , x"));
    EXPECT_TRUE(token::parse_optional_punct(iter, ','));
    EXPECT_EQ(rest(iter), ", x");
  }
  {
    IterImpl iter(arena, read(arena, ""));
    EXPECT_FALSE(token::parse_optional_punct(iter, ','));
    EXPECT_FALSE(token::parse_optional_keyword(iter, "const").has);
    EXPECT_EQ(token::parse_optional_paren(iter), nullptr);
  }
  // The keyword must match a whole identifier, case included. The raw `r#const` is not the
  // keyword, and neither a string nor a group is searched for it.
  for (const char* text : {"constant", "Const", "r#const", "\"const\"", "( const )"}) {
    IterImpl iter(arena, read(arena, text));
    EXPECT_FALSE(token::parse_optional_keyword(iter, "const").has) << text;
    // The text is read afresh for the expected side, because printing spaces tokens out in its own
    // way.
    EXPECT_EQ(rest(iter), print(read(arena, text))) << text;
  }
  {
    Source src("const x");
    IterImpl iter(arena, src.stream());
    EXPECT_EQ(std_optional(token::parse_optional_keyword(iter, "const")),
              std::optional<Span>(src.span("const")));
    EXPECT_EQ(rest(iter), "x");
  }
  {
    Source src("\xC2\xAB const \xC2\xBB");
    IterImpl iter(arena, src.stream());
    EXPECT_EQ(std_optional(token::parse_optional_keyword(iter, "const")),
              std::optional<Span>(src.span("const")));
  }
  for (const char* text : {"[ x ]", "{ x }", "x", "\xC2\xAB x \xC2\xBB"}) {
    IterImpl iter(arena, read(arena, text));
    EXPECT_EQ(token::parse_optional_paren(iter), nullptr) << text;
    // Checks just that something remains, not its exact form: looking for a parenthesis may
    // already have opened the `« »` group.
    EXPECT_FALSE(rest(iter).empty()) << text;
  }
  {
    Source src("\xC2\xAB ( x ) \xC2\xBB y");
    IterImpl iter(arena, src.stream());
    const TokenTree* g = token::parse_optional_paren(iter);
    // The pointer is dereferenced next, so a null result has to end the test here.
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->span, src.span("("));
    EXPECT_EQ(print(g->stream), "x");
    EXPECT_EQ(rest(iter), "y");
  }
}

TEST(Token, ParseLiteral) {
  Arena arena;
  Source src("1.34 x");
  IterImpl iter(arena, src.stream());
  Result<const TokenTree*> lit = token::parse_literal(iter);
  ASSERT_TRUE(lit.ok);
  EXPECT_EQ(str(lit.value->text), "1.34");
  EXPECT_EQ(lit.value->span, src.span("1.34"));
  Result<const TokenTree*> ident = token::parse_literal(iter);
  EXPECT_TRUE(fails_with(ident, "expected literal", src.span("x")));
  // That this call meets the end shows that the failed call before it consumed `x`.
  Result<const TokenTree*> end = token::parse_literal(iter);
  EXPECT_TRUE(fails_with(end, "expected literal", kCallSite));

  Source group("( 1 ) 2");
  IterImpl g(arena, group.stream());
  Result<const TokenTree*> paren = token::parse_literal(g);
  EXPECT_TRUE(fails_with(paren, "expected literal", group.span("(")));
  EXPECT_EQ(rest(g), "2");  // the group was consumed
}

TEST(Token, ParseParen) {
  Source kw("since");
  const TokenTree& since = kw.tree("since");
  // There are two failures. With nothing left, the message names the keyword and the error sits on
  // it; with a wrong token, the message is the bare "expected `(`" and the error sits on that
  // token. An empty `« »` group counts as nothing left.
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
    Arena arena;
    // Numbering goes on from `since`, which has id 1, so this text starts at 2. If both started at
    // 1, an error on the keyword could not be told from one on the first token here.
    Source src(c.text, kw.next_id());
    IterImpl iter(arena, src.stream());
    Result<const TokenTree*> g = token::parse_paren(since, iter);
    if (c.msg == nullptr) {
      ASSERT_TRUE(g.ok) << c.text << ": " << describe(g.error);
      EXPECT_EQ(g.value->delimiter, Delimiter::Parenthesis);
      EXPECT_EQ(g.value->span, src.span("("));
      EXPECT_EQ(print(g.value->stream), "1.34");
    } else {
      Span at = c.fault ? src.span(c.fault) : kw.span("since");
      EXPECT_TRUE(fails_with(g, c.msg, at)) << c.text;
    }
    EXPECT_EQ(rest(iter), c.rest) << c.text;
  }
  Arena arena;
  Source any("any");
  IterImpl empty(arena, read(arena, ""));
  // A different keyword shows that the message takes its name from the tree passed in.
  Result<const TokenTree*> g = token::parse_paren(any.tree("any"), empty);
  EXPECT_TRUE(fails_with(g, "expected `(` after `any`", any.span("any")));
}

TEST(Token, ParseEnd) {
  Arena arena;
  // A `« »` group with nothing inside is still the end; the last case below puts a token in one
  // and expects an error on that inner token.
  IterImpl empty(arena, read(arena, "\xC2\xAB \xC2\xBB"));
  EXPECT_FALSE(token::parse_end(empty).failed);

  Source src("b c");
  IterImpl iter(arena, src.stream());
  EXPECT_TRUE(fails_with(token::parse_end(iter), "unexpected token", src.span("b")));
  EXPECT_EQ(rest(iter), "c");  // only `b` was taken

  Source hidden("\xC2\xAB b \xC2\xBB");
  IterImpl h(arena, hidden.stream());
  EXPECT_TRUE(fails_with(token::parse_end(h), "unexpected token", hidden.span("b")));
}

TEST(Token, ParseDecimal) {
  // `max` is inclusive: 65535 reads up to 65535, 65536 does not. 18446744073709551616 is one past
  // 64 bits, and the row with one more digit is ten times the 64-bit maximum, so both the adding
  // and the multiplying step must notice overflow. Leading zeros add nothing, however many there
  // are. The row with 5 up to 3 shows that even a single digit is checked against the limit.
  struct {
    const char* text;
    uint64_t max;
    std::optional<uint64_t> want;
  } cases[] = {
      {"0", 9, 0},
      {"007", 9, 7},
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"99", 99, 99},
      {"100", 99, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"184467440737095516150", UINT64_MAX, std::nullopt},
      {"00000000000000000000018446744073709551615", UINT64_MAX, UINT64_MAX},
      {"", UINT64_MAX, std::nullopt},
      {"1_0", UINT64_MAX, std::nullopt},
      {"+1", UINT64_MAX, std::nullopt},
      {"-1", UINT64_MAX, std::nullopt},
      {"1u8", UINT64_MAX, std::nullopt},
      {"0x1", UINT64_MAX, std::nullopt},
      {" 1", UINT64_MAX, std::nullopt},
      {"0", 0, 0},
      {"30", 30, 30},
      {"31", 30, std::nullopt},
      {"5", 3, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std_optional(token::parse_decimal(c.text, c.max)), c.want)
        << c.text << " up to " << c.max;
  }
  // The length counts, not a terminating NUL.
  EXPECT_EQ(std_optional(token::parse_decimal(Str("12", 1), 99)), std::optional<uint64_t>(1));
  // With length 2 the NUL is part of the text and, being no digit, makes it fail.
  EXPECT_EQ(std_optional(token::parse_decimal(Str("1\0", 2), 99)), std::nullopt);
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
