// The token cursor: one token of lookahead, invisible groups flattened.
#include <optional>
#include <string>

#include "common.h"
#include "fake_server.h"
#include "iter.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::TokenStream;
using proc_macro::TokenTree;

// Every token that repeated `next` yields, with its span, `|` between them.
std::string walk(IterImpl& iter) {
  std::string out;
  while (std::optional<TokenTree> t = iter.next()) {
    if (!out.empty()) out += "|";
    out += print(*t, PrintOptions{true});
  }
  // Once at the end it stays there.
  EXPECT_EQ(iter.peek(), nullptr);
  EXPECT_FALSE(iter.next().has_value());
  return out;
}

TEST(Iter, FlattensInvisibleGroupsOnly) {
  struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"", ""},
      {"a \xC2\xAB b c \xC2\xBB d", "a@1|b@3|c@4|d@5"},
      {"\xC2\xAB \xC2\xAB x \xC2\xBB \xC2\xBB", "x@3"},
      {"a \xC2\xAB \xC2\xBB b", "a@1|b@3"},
      {"\xC2\xAB \xC2\xAB \xC2\xBB \xC2\xBB", ""},
      {"\xC2\xAB a , b \xC2\xBB", "a@2|,@3|b@4"},
      {"( x y ) [ \xC2\xAB z \xC2\xBB ] { }", "(@1 x@2 y@3 )|[@4 \xC2\xAB@5 z@6 \xC2\xBB ]|{@7 }"},
      {"\xC2\xAB a \xC2\xAB b \xC2\xAB c \xC2\xBB d \xC2\xBB e \xC2\xBB f",
       "a@2|b@4|c@6|d@7|e@8|f@9"},
  };
  for (const auto& c : cases) {
    IterImpl iter(read(c.text));
    EXPECT_EQ(walk(iter), c.want) << c.text;
  }
}

TEST(Iter, PeekDoesNotAdvance) {
  Source src("a b");
  IterImpl iter(src.stream());
  ASSERT_NE(iter.peek(), nullptr);
  EXPECT_EQ(iter.peek()->span(), src.span("a"));
  EXPECT_EQ(iter.peek()->span(), src.span("a"));
  EXPECT_EQ(iter.next()->span(), src.span("a"));
  EXPECT_EQ(iter.next()->span(), src.span("b"));
  EXPECT_EQ(iter.peek(), nullptr);
  EXPECT_FALSE(iter.next().has_value());

  IterImpl empty(TokenStream{});
  EXPECT_EQ(empty.peek(), nullptr);
  EXPECT_FALSE(empty.next().has_value());

  // Peeking into an invisible group hands out its first token, never the group.
  Source hidden("\xC2\xAB ( x ) \xC2\xBB");
  IterImpl into(hidden.stream());
  ASSERT_NE(into.peek(), nullptr);
  EXPECT_EQ(into.peek()->span(), hidden.span("("));
}

TEST(Iter, DrainYieldsThePeekedTokenFirstAndFlattensTheTopLevel) {
  Source src("a \xC2\xAB b { \xC2\xAB c \xC2\xBB } \xC2\xBB d");
  IterImpl iter(src.stream());
  iter.peek();
  TokenStream rest = iter.drain();
  EXPECT_EQ(print(rest, PrintOptions{true}), "a@1 b@3 {@4 \xC2\xAB@5 c@6 \xC2\xBB } d@7");
  EXPECT_EQ(rest.trees().size(), 4u);
  EXPECT_FALSE(iter.next().has_value());

  IterImpl after(src.stream());
  after.next();
  after.next();
  EXPECT_EQ(print(after.drain()), "{ \xC2\xAB c \xC2\xBB } d");
}

TEST(Iter, EntersInvisibleGroupsOnlyWhenItReachesThem) {
  FakeServer server;
  TokenStream inner = server.add(7, read("x y"));
  Source src("a");
  TokenStream outer = src.stream();
  outer.extend(proc_macro::Group(proc_macro::Delimiter::None, inner, proc_macro::Span(9), 0));
  IterImpl iter(std::move(outer));
  EXPECT_EQ(iter.next()->span(), src.span("a"));
  EXPECT_EQ(server.expands(7), 0);
  EXPECT_EQ(print(*iter.next()), "x");
  EXPECT_EQ(server.expands(7), 1);
  EXPECT_EQ(print(*iter.next()), "y");
  EXPECT_FALSE(iter.next().has_value());
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
