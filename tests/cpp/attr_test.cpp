// `attr(selector, …)`: its argument grammar and its output, token for token.
#include <string>

#include "attr.h"
#include "common.h"
#include "expand.h"
#include "lib.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Delimiter;
using proc_macro::Spacing;
using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

// Shared by two failures below: with empty arguments the message sits at the call site, with
// `inline` in the selector's place it sits on that token.
const std::string kKeywordMsg =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

// Gives the print of `compile_error! { "msg" }` with one span id on all of its tokens: at id 3 it
// begins `compile_error@3 !@3 {@3`. A closing delimiter prints without an id, so nothing follows
// the last brace.
std::string compile_error(Span at, const std::string& msg) {
  std::string s = std::to_string(at.id);
  return "compile_error@" + s + " !@" + s + " {@" + s + " " + quote(Str(msg.data(), msg.size())) +
         "@" + s + " }";
}

// Parsing alone: the selector becomes `condition`, and what follows its comma becomes `then`,
// either `Const` or `Attribute` with the tokens to add.
TEST(AttrParse, SplitsSelectorFromWhatFollows) {
  Arena arena;
  {
    Source src("since(1.34), const");
    Result<Args> a = attr::parse(arena, src.stream());
    ASSERT_TRUE(a.ok) << describe(a.error);
    EXPECT_EQ(a.value.condition.kind, Expr::Kind::Since);
    EXPECT_EQ(a.value.then.kind, Then::Kind::Const);
    EXPECT_EQ(a.value.then.span, src.span("const"));
  }
  // Ids count from 1, and a group takes one id at its opening delimiter, none at its closing one.
  // In `stable, derive(Debug), inline` that gives `derive` 3, the parenthesis 4, `Debug` 5, the
  // comma 6 and `inline` 7. A `«` `»` group around a part is taken away but still uses up an id,
  // so `inline` stands at 4 there; inside braces such a group is kept.
  struct {
    const char* text;
    const char* attrs;
  } cases[] = {
      {"stable, inline", "inline@3"},
      {"stable, derive(Debug), inline", "derive@3 (@4 Debug@5 ) ,@6 inline@7"},
      {"stable, inline,", "inline@3 ,@4"},
      {"stable, const_thing", "const_thing@3"},
      {"stable, r#const", "r#const@3"},
      {"stable,, inline", ",@3 inline@4"},
      {"stable, \xC2\xAB inline \xC2\xBB , \xC2\xAB doc = \"x\" \xC2\xBB",
       "inline@4 ,@5 doc@7 =@8 \"x\"@9"},
      {"stable, { \xC2\xAB a \xC2\xBB }", "{@3 \xC2\xAB@4 a@5 \xC2\xBB }"},
      {"\xC2\xAB stable, \xC2\xBB inline", "inline@4"},
  };
  for (const auto& c : cases) {
    Result<Args> a = attr::parse(arena, read(arena, c.text));
    ASSERT_TRUE(a.ok) << c.text << ": " << describe(a.error);
    // `attrs` is read next, so the kind is asserted first; `const_thing` and `r#const` must land
    // here and not pass for the keyword `const`.
    ASSERT_EQ(a.value.then.kind, Then::Kind::Attribute) << c.text;
    EXPECT_EQ(print(a.value.then.attrs, PrintOptions{true}), c.attrs) << c.text;
  }
}

TEST(Attr, AddsCfgAttrTokenForToken) {
  Arena arena;
  Source args("stable, inline");
  // Numbering goes on from the arguments, which use 1 to 3, so the item starts at 4 and an id in
  // the output tells which source its token came from.
  Source item("#[cold] pub fn f() { \xC2\xAB x \xC2\xBB }", args.next_id());
  // Every made token at the call site, every made punct `Alone` (a space
  // after it in print); the attribute and the item keep their own spans.
  EXPECT_EQ(print(lib::attr(arena, args.stream(), item.stream()), PrintOptions{true}),
            "#@0 [@0 cfg_attr@0 (@0 all@0 (@0 ) ,@0 inline@3 ) ] "
            "#@4 [@5 cold@6 ] pub@7 fn@8 f@9 (@10 ) {@11 \xC2\xAB@12 x@13 \xC2\xBB }");

  const TokenStream out = lib::attr(arena, args.stream(), item.stream());
  const auto& trees = out.entries;
  // Lengths and kinds are asserted before the next index is used, so a shorter output fails the
  // test instead of being read past its end.
  ASSERT_GE(trees.len, 2u);
  ASSERT_EQ(trees.data[0].kind, TokenTree::Kind::Punct);
  EXPECT_EQ(trees.data[0].spacing, Spacing::Alone);
  ASSERT_EQ(trees.data[1].kind, TokenTree::Kind::Group);
  EXPECT_EQ(trees.data[1].delimiter, Delimiter::Bracket);
  ASSERT_GE(trees.data[1].stream.entries.len, 2u);
  ASSERT_EQ(trees.data[1].stream.entries.data[1].kind, TokenTree::Kind::Group);
  // The contents of the `cfg_attr` parentheses: `all` at 0, its empty group at 1, the comma at 2,
  // then the attributes.
  const auto& inner = trees.data[1].stream.entries.data[1].stream.entries;
  ASSERT_GE(inner.len, 3u);
  ASSERT_EQ(inner.data[1].kind, TokenTree::Kind::Group);
  EXPECT_EQ(inner.data[1].delimiter, Delimiter::Parenthesis);
  ASSERT_EQ(inner.data[2].kind, TokenTree::Kind::Punct);
  EXPECT_EQ(inner.data[2].spacing, Spacing::Alone);
}

// A selector that holds becomes `all()`, a cfg predicate that is true when empty; one that does
// not hold leaves the item as it was. Here `stable` and `since(1.34)` hold, `nightly` and
// `before(1.0)` do not. Extra commas among the attributes are carried over, while `const` takes
// one trailing comma and drops it.
TEST(Attr, Outputs) {
  constexpr const char* kFn = "fn f() {}";
  constexpr const char* kStruct = "struct S;";
  struct {
    const char* args;
    const char* item;
    const char* want;
  } cases[] = {
      {"stable, inline", kFn, "# [ cfg_attr ( all ( ) , inline ) ] fn f ( ) { }"},
      {"nightly, inline", kFn, "fn f ( ) { }"},
      {"stable, derive(Debug), inline", kStruct,
       "# [ cfg_attr ( all ( ) , derive ( Debug ) , inline ) ] struct S ;"},
      {"stable, inline,", kFn, "# [ cfg_attr ( all ( ) , inline , ) ] fn f ( ) { }"},
      {"stable,, inline", kFn, "# [ cfg_attr ( all ( ) , , inline ) ] fn f ( ) { }"},
      {"stable, const_thing", kFn, "# [ cfg_attr ( all ( ) , const_thing ) ] fn f ( ) { }"},
      {"stable, doc = \"a\\\"b\"", kFn,
       "# [ cfg_attr ( all ( ) , doc = \"a\\\"b\" ) ] fn f ( ) { }"},
      {"since(1.34), path::to::attr", kFn,
       "# [ cfg_attr ( all ( ) , path :: to :: attr ) ] fn f ( ) { }"},
      {"stable, const", kFn, "const fn f ( ) { }"},
      {"stable, const,", kFn, "const fn f ( ) { }"},
      {"nightly, const", kStruct, "struct S ;"},
      {"nightly, const", "", ""},
      {"stable, inline", "", "# [ cfg_attr ( all ( ) , inline ) ]"},
      // The item of a false selector is returned without any check.
      {"before(1.0), inline", "\xC2\xAB x \xC2\xBB", "\xC2\xAB x \xC2\xBB"},
  };
  for (const auto& c : cases) {
    Arena arena;
    EXPECT_EQ(print(lib::attr(arena, read(arena, c.args), read(arena, c.item))), c.want)
        << c.args << " on " << c.item;
  }
}

TEST(Attr, FailsWithOnlyTheCompileError) {
  struct {
    const char* args;
    const char* item;
    std::string msg;
    const char* fault;  // null: the call site
    // Counted from 1 among the matches of `fault` in the arguments. In `stable, const,,` the comma
    // after `const` is allowed, so the fault is the third. It is not read when `fault` is null.
    int occurrence;
  } cases[] = {
      {"stable", "fn f() {}", "expected `,`", nullptr, 0},
      {"stable inline", "fn f() {}", "expected `,`", "inline", 1},
      {"stable; inline", "fn f() {}", "expected `,`", ";", 1},
      {"stable[x], inline", "fn f() {}", "expected `,`", "[", 1},
      {"stable,", "fn f() {}", "expected one or more attrs", nullptr, 0},
      {"stable, \xC2\xAB \xC2\xBB", "fn f() {}", "expected one or more attrs", nullptr, 0},
      {"stable, const,,", "fn f() {}", "unexpected token", ",", 3},
      {"stable, const, inline", "fn f() {}", "unexpected token", "inline", 1},
      {"stable, const inline", "fn f() {}", "unexpected token", "inline", 1},
      {"stable, const", "struct S;", "only allowed on a fn item", "const", 1},
      {"stable, const", "", "only allowed on a fn item", "const", 1},
      {"", "fn f() {}", kKeywordMsg, nullptr, 0},
      {"inline", "fn f() {}", kKeywordMsg, "inline", 1},
      {"since, inline", "fn f() {}", "expected `(`", ",", 1},
      {"any(stable beta), inline", "fn f() {}", "expected `,`", "beta", 1},
      // The selector is checked even when it would not hold.
      {"nightly(x), inline", "fn f() {}", std::string("expected nightly date, like ") + kPinnedDate,
       "x", 1},
      {"nightly, const,,", "struct S;", "unexpected token", ",", 3},
  };
  for (const auto& c : cases) {
    Arena arena;
    Source args(c.args);
    Source item(c.item, args.next_id());
    Span at = c.fault ? args.span(c.fault, c.occurrence) : kCallSite;
    // The whole output is compared, so an item passed on beside the error would fail the row.
    EXPECT_EQ(print(lib::attr(arena, args.stream(), item.stream()), PrintOptions{true}),
              compile_error(at, c.msg))
        << c.args << " on " << c.item;
  }
}

TEST(Attr, ItemIsPassedOnNotReRead) {
  // The handle the fake server holds the item under; unfetched, it prints as `<foreign 5>`.
  constexpr uint32_t kItem = 5;
  struct {
    const char* args;
    bool spliced;  // the item is in the output, still unfetched
  } cases[] = {
      {"nightly, inline", true},
      {"nightly, const", true},
      {"stable, inline", true},
      {"stable inline", false},  // a parse failure drops the item unread
  };
  for (const auto& c : cases) {
    Arena arena;
    FakeServer server;
    TokenStream out =
        lib::attr(arena, read(arena, c.args), server.add(arena, kItem, read(arena, "fn f() {}")));
    EXPECT_EQ(server.expands(kItem), 0) << c.args;
    EXPECT_EQ(print(out).find("<foreign 5>") != std::string::npos, c.spliced)
        << c.args << ": " << print(out);
  }
  // `const` has to look at the item.
  Arena arena;
  FakeServer server;
  // `const` goes between `pub` and `fn`, so the item's own tokens appear in the output where the
  // foreign marker would have been.
  TokenStream out = lib::attr(arena, read(arena, "stable, const"),
                              server.add(arena, kItem, read(arena, "pub fn f() {}")));
  EXPECT_EQ(print(out), "pub const fn f ( ) { }");
}

// `try_attr` hands a failure back as a result that is not ok, where `lib::attr` gives
// `compile_error!` tokens. A module cannot take `const`, so the selector that holds fails; `beta`
// does not hold here, and the module comes back unchecked.
TEST(Attr, TryAttrWithoutTheEntryPoint) {
  Arena arena;
  Result<Args> a = attr::parse(arena, read(arena, "stable, const"));
  ASSERT_TRUE(a.ok);
  Result<TokenStream> r = expand::try_attr(arena, a.value, read(arena, "mod m {}"));
  EXPECT_FALSE(r.ok);
  Result<Args> b = attr::parse(arena, read(arena, "beta, const"));
  ASSERT_TRUE(b.ok);
  Result<TokenStream> s = expand::try_attr(arena, b.value, read(arena, "mod m {}"));
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(print(s.value), "mod m { }");
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
