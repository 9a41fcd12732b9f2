// The token cursor: one token of lookahead, invisible groups flattened.
#include <string>
#include <vector>

#include "common.h"
#include "iter.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Delimiter;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

// Every token that repeated `next` yields, with its span, `|` between them.
std::string walk(IterImpl& iter) {
  std::string out;
  while (const TokenTree* t = iter.next()) {
    if (!out.empty()) out += "|";
    out += print(*t, PrintOptions{true});
  }
  // Once at the end it stays there.
  EXPECT_EQ(iter.peek(), nullptr);
  EXPECT_EQ(iter.next(), nullptr);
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
    Arena arena;
    IterImpl iter(arena, read(arena, c.text));
    EXPECT_EQ(walk(iter), c.want) << c.text;
  }
}

TEST(Iter, PeekDoesNotAdvance) {
  Arena arena;
  Source src("a b");
  IterImpl iter(arena, src.stream());
  ASSERT_NE(iter.peek(), nullptr);
  EXPECT_EQ(iter.peek()->span, src.span("a"));
  EXPECT_EQ(iter.peek()->span, src.span("a"));
  EXPECT_EQ(iter.next()->span, src.span("a"));
  EXPECT_EQ(iter.next()->span, src.span("b"));
  EXPECT_EQ(iter.peek(), nullptr);
  EXPECT_EQ(iter.next(), nullptr);

  IterImpl empty(arena, TokenStream{});
  EXPECT_EQ(empty.peek(), nullptr);
  EXPECT_EQ(empty.next(), nullptr);

  // Peeking into an invisible group hands out its first token, never the group.
  Source hidden("\xC2\xAB ( x ) \xC2\xBB");
  IterImpl into(arena, hidden.stream());
  ASSERT_NE(into.peek(), nullptr);
  EXPECT_EQ(into.peek()->span, hidden.span("("));
}

TEST(Iter, DrainYieldsThePeekedTokenFirstAndFlattensTheTopLevel) {
  Arena arena;
  Source src("a \xC2\xAB b { \xC2\xAB c \xC2\xBB } \xC2\xBB d");
  IterImpl iter(arena, src.stream());
  iter.peek();
  TokenStream rest = iter.drain();
  EXPECT_EQ(print(rest, PrintOptions{true}), "a@1 b@3 {@4 \xC2\xAB@5 c@6 \xC2\xBB } d@7");
  EXPECT_EQ(rest.entries.len, 4u);
  EXPECT_EQ(iter.next(), nullptr);

  IterImpl after(arena, src.stream());
  after.next();
  after.next();
  EXPECT_EQ(print(after.drain()), "{ \xC2\xAB c \xC2\xBB } d");
}

TEST(Iter, EntersInvisibleGroupsOnlyWhenItReachesThem) {
  Arena arena;
  FakeServer server;
  TokenStream inner = server.add(arena, 7, read(arena, "x y"));
  Source src("a");
  TokenStream outer = src.stream();
  outer.extend(arena, TokenTree::group(Delimiter::None, inner, Span(9)));
  IterImpl iter(arena, outer);
  EXPECT_EQ(iter.next()->span, src.span("a"));
  EXPECT_EQ(server.expands(7), 0);
  EXPECT_EQ(print(*iter.next()), "x");
  EXPECT_EQ(server.expands(7), 1);
  EXPECT_EQ(print(*iter.next()), "y");
  EXPECT_EQ(iter.next(), nullptr);
}

// The trees handed out live in the arena: each stays valid, and the same,
// however far the cursor has moved on and whatever it has fetched since.
TEST(Iter, TreesHandedOutStayValid) {
  Arena arena;
  FakeServer server;
  Source src("a \xC2\xAB b ( c ) \xC2\xBB d");
  TokenStream stream = server.add(arena, 1, src.stream());
  stream.extend(arena, server.add(arena, 2, read(arena, "e \xC2\xAB f \xC2\xBB", 20)));
  IterImpl iter(arena, stream);
  std::vector<const TokenTree*> seen;
  while (const TokenTree* t = iter.next()) seen.push_back(t);
  std::string out;
  for (const TokenTree* t : seen) out += print(*t, PrintOptions{true}) + "|";
  EXPECT_EQ(out, "a@1|b@3|(@4 c@5 )|d@6|e@20|f@22|");
  EXPECT_EQ(server.expands(1), 1);
  EXPECT_EQ(server.expands(2), 1);
}

// A compiler that cannot hand a stream over fails the call once, in the
// arena, and the run it stood for yields nothing; no later run is asked for.
TEST(Iter, AFailedFetchEndsTheRunAndIsRecorded) {
  constexpr const char* kWhy = "the compiler could not hand over a token stream";
  Arena arena;
  FakeServer server;
  TokenStream stream = server.add(arena, 1, read(arena, "x y"));
  stream.extend(arena, server.add(arena, 2, read(arena, "z")));
  server.fail_with(kWhy);
  IterImpl iter(arena, stream);
  EXPECT_EQ(iter.next(), nullptr);
  EXPECT_EQ(iter.next(), nullptr);
  ASSERT_TRUE(arena.failed());
  EXPECT_STREQ(arena.why(), kWhy);
  EXPECT_EQ(server.expands(1), 1);
  EXPECT_EQ(server.expands(2), 0);
}

// A caller that rebuilds the groups sees where each begins and ends, and
// can take the rest of a group as it came, its own groups unentered.
TEST(Iter, StepsShowTheGroupsAndTheRestOfOneComesAsItIs) {
  Arena arena;
  Source src(
      "a \xC2\xAB b \xC2\xAB c \xC2\xBB \xC2\xBB \xC2\xAB d \xC2\xAB e \xC2\xBB f \xC2\xBB g");
  IterImpl iter(arena, src.stream());
  std::string steps;
  for (int i = 0; i < 8; ++i) {
    const IterImpl::Step step = iter.step();
    switch (step.kind) {
      case IterImpl::Step::Kind::Token:
        steps += print(*step.tree) + " ";
        break;
      case IterImpl::Step::Kind::Enter:
        steps += "enter@" + std::to_string(step.tree->span.id) + " ";
        break;
      case IterImpl::Step::Kind::Leave:
        steps += "leave ";
        break;
      case IterImpl::Step::Kind::End:
        steps += "end ";
        break;
    }
  }
  EXPECT_EQ(steps, "a enter@2 b enter@4 c leave leave enter@6 ");
  // The rest of the level, as next_slice_in_level hands it out.
  const auto rest_of_level = [&] {
    TokenStream rest;
    const TokenTree* end = nullptr;
    while (const TokenTree* tree = iter.next_slice_in_level(&end)) {
      for (; tree != end; ++tree) rest.extend(arena, *tree);
    }
    return rest;
  };
  EXPECT_EQ(iter.depth(), 1u);
  EXPECT_EQ(iter.level_size_hint(), 3u);
  EXPECT_EQ(print(rest_of_level()), "d \xC2\xAB e \xC2\xBB f");
  EXPECT_EQ(iter.depth(), 0u);
  EXPECT_EQ(print(rest_of_level()), "g");
  EXPECT_EQ(iter.step().kind, IterImpl::Step::Kind::End);
  EXPECT_EQ(iter.next(), nullptr);
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
