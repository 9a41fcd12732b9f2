// Inserting `const` into a function item's signature.
#include <string>

#include "common.h"
#include "constfn.h"
#include "lib.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

// The ids that `read` and `Source` give these short items count up from 1 and stay far below 900,
// so a printed `@900` can only be the inserted word.
constexpr Span kConst(900);  // the span of the user's `const`

// Prints the result with every span shown, then strips each span but 900, so that the tables below
// need not spell out the other ids. A failure comes back as text that starts with `error `, which
// no row expects, so it shows up as an ordinary mismatch.
std::string insert(const char* item) {
  Arena arena;
  Result<TokenStream> r = insert_const(arena, read(arena, item), kConst);
  if (!r.ok) return "error " + describe(r.error);
  // Only the inserted word carries span 900; shown so that its place is plain.
  std::string out = print(r.value, PrintOptions{true});
  std::string marked;
  // Copies the text between spans and drops each `@` with its digits, unless they are 900. For
  // example, `pub@1 const@900 fn@2 f` becomes `pub const@900 fn f`.
  for (size_t pos = 0;;) {
    size_t at = out.find('@', pos);
    if (at == std::string::npos) {
      marked += out.substr(pos);
      break;
    }
    marked += out.substr(pos, at - pos);
    size_t end = out.find_first_not_of("0123456789", at + 1);
    // The length given is that of the digits alone, so the match is exact: `@90` or `@9001` would
    // be dropped like any other id.
    if (out.compare(at + 1, end - at - 1, "900") == 0) marked += "@900";
    pos = end;
  }
  return marked;
}

// The run may only rise through `async`, `unsafe`, `extern` and an ABI string. A word that repeats
// or falls back ends it without starting a new one: in `unsafe async fn` the word lands right
// before `fn`, not before `async`. Anything else in between, such as an attribute, `pub` or an
// identifier, also ends it, and a later qualifier can start afresh. A string counts only straight
// after `extern`, raw identifiers are not keywords, and the first `fn` outside visible groups
// decides.
TEST(ConstFn, InsertsBeforeTheQualifierRunThatEndsAtFn) {
  struct {
    const char* item;
    const char* want;
  } cases[] = {
      {"fn f() {}", "const@900 fn f ( ) { }"},
      {"pub fn f() {}", "pub const@900 fn f ( ) { }"},
      {"pub(super) unsafe fn f() {}", "pub ( super ) const@900 unsafe fn f ( ) { }"},
      {"#[inline] pub fn f() {}", "# [ inline ] pub const@900 fn f ( ) { }"},
      {"async fn f() {}", "const@900 async fn f ( ) { }"},
      {"async unsafe fn f() {}", "const@900 async unsafe fn f ( ) { }"},
      {"unsafe extern \"C\" fn f() {}", "const@900 unsafe extern \"C\" fn f ( ) { }"},
      {"async unsafe extern \"C\" fn f() {}", "const@900 async unsafe extern \"C\" fn f ( ) { }"},
      {"extern fn f() {}", "const@900 extern fn f ( ) { }"},
      {"extern r\"C\" fn f() {}", "const@900 extern r\"C\" fn f ( ) { }"},
      {"unsafe async fn f() {}", "unsafe async const@900 fn f ( ) { }"},
      {"const fn f() {}", "const const@900 fn f ( ) { }"},
      {"extern \"C\" \"D\" fn f() {}", "extern \"C\" \"D\" const@900 fn f ( ) { }"},
      {"async async fn f() {}", "async async const@900 fn f ( ) { }"},
      {"unsafe #[a] extern fn f() {}", "unsafe # [ a ] const@900 extern fn f ( ) { }"},
      {"\"C\" fn f() {}", "\"C\" const@900 fn f ( ) { }"},
      {"pub unsafe pub unsafe fn f() {}", "pub unsafe pub const@900 unsafe fn f ( ) { }"},
      {"unsafe x extern fn f() {}", "unsafe x const@900 extern fn f ( ) { }"},
      {"fn f() { fn g() {} } fn h() {}", "const@900 fn f ( ) { fn g ( ) { } } fn h ( ) { }"},
      {"r#fn fn f() {}", "r#fn const@900 fn f ( ) { }"},
      // Invisible groups keep their place around the new word, before `fn`
      // and after it: an item that is one such group gets `const` inside.
      {"\xC2\xAB pub unsafe \xC2\xBB fn f() {}",
       "\xC2\xAB pub const@900 unsafe \xC2\xBB fn f ( ) { }"},
      {"\xC2\xAB unsafe \xC2\xBB fn f() {}", "\xC2\xAB const@900 unsafe \xC2\xBB fn f ( ) { }"},
      {"\xC2\xAB pub \xC2\xBB unsafe fn f() {}",
       "\xC2\xAB pub \xC2\xBB const@900 unsafe fn f ( ) { }"},
      {"unsafe \xC2\xAB extern \"C\" fn f() \xC2\xBB {}",
       "const@900 unsafe \xC2\xAB extern \"C\" fn f ( ) \xC2\xBB { }"},
      {"\xC2\xAB \xC2\xAB #[inline] \xC2\xBB pub fn \xC2\xBB f() {}",
       "\xC2\xAB \xC2\xAB # [ inline ] \xC2\xBB pub const@900 fn \xC2\xBB f ( ) { }"},
      {"\xC2\xAB pub fn f() {} \xC2\xBB", "\xC2\xAB pub const@900 fn f ( ) { } \xC2\xBB"},
      {"\xC2\xAB \xC2\xAB pub \xC2\xBB fn f() \xC2\xBB -> u8 {}",
       "\xC2\xAB \xC2\xAB pub \xC2\xBB const@900 fn f ( ) \xC2\xBB -> u8 { }"},
      {"\xC2\xAB \xC2\xBB fn f() {}", "\xC2\xAB \xC2\xBB const@900 fn f ( ) { }"},
      {"fn \xC2\xAB f \xC2\xBB () -> \xC2\xAB u8 \xC2\xBB { \xC2\xAB x \xC2\xBB }",
       "const@900 fn \xC2\xAB f \xC2\xBB ( ) -> \xC2\xAB u8 \xC2\xBB { \xC2\xAB x \xC2\xBB }"},
      {"fn f() \xC2\xAB fn g() {} \xC2\xBB", "const@900 fn f ( ) \xC2\xAB fn g ( ) { } \xC2\xBB"},
  };
  for (const auto& c : cases) EXPECT_EQ(insert(c.item), c.want) << c.item;
}

// Ids are given in reading order, a group before its contents, so any token that was rebuilt with
// another span would show here. The item has both kinds of change at once: a word put inside an
// invisible group and parentheses put around another.
TEST(ConstFn, KeepsEveryOtherSpan) {
  Arena arena;
  Source src("pub \xC2\xAB unsafe \xC2\xBB fn f() -> &\xC2\xAB A + B \xC2\xBB {}");
  Result<TokenStream> r = insert_const(arena, src.stream(), kConst);
  ASSERT_TRUE(r.ok);
  // The added `(` takes the span of the group that it wraps, 10, and so points at the type in the
  // user's source. The arrow is two tokens, 7 and 8, printed without a space because they were
  // joined.
  EXPECT_EQ(print(r.value, PrintOptions{true}),
            "pub@1 \xC2\xAB@2 const@900 unsafe@3 \xC2\xBB fn@4 f@5 (@6 ) -@7>@8 &@9 "
            "(@10 \xC2\xAB@10 A@11 +@12 B@13 \xC2\xBB ) {@14 }");
}

// rustc reads through an invisible group that a macro returns, so a type
// that joins bounds with `+` needs parentheses where the sigil before it
// would take only its first bound; elsewhere they would draw a warning.
TEST(ConstFn, ParenthesisesATypeOfBoundsAfterASigil) {
  // A lifetime, `mut` or `const` may stand between the sigil and the group, but a `*` alone is no
  // pointer sigil. The `+` must be at the group's own level, outside angle brackets, and the `>`
  // of `->` closes no bracket: in `impl Fn() -> u8 + Send` the `+` still counts. Parameters sit
  // inside a visible group, which is not searched, and a sigil before `fn` changes nothing.
  struct {
    const char* item;
    const char* want;
  } cases[] = {
      {"fn f() -> &'static \xC2\xAB dyn A + Sync \xC2\xBB {}",
       "const@900 fn f ( ) -> &'static ( \xC2\xAB dyn A + Sync \xC2\xBB ) { }"},
      {"fn f() -> & \xC2\xAB dyn A + Sync \xC2\xBB {}",
       "const@900 fn f ( ) -> & ( \xC2\xAB dyn A + Sync \xC2\xBB ) { }"},
      {"fn f<'a>() -> &'a mut \xC2\xAB dyn A + 'a \xC2\xBB {}",
       "const@900 fn f <'a > ( ) -> &'a mut ( \xC2\xAB dyn A + 'a \xC2\xBB ) { }"},
      {"fn f() -> && \xC2\xAB dyn A + Sync \xC2\xBB {}",
       "const@900 fn f ( ) -> && ( \xC2\xAB dyn A + Sync \xC2\xBB ) { }"},
      {"fn f() -> *const \xC2\xAB dyn A + Sync \xC2\xBB {}",
       "const@900 fn f ( ) -> * const ( \xC2\xAB dyn A + Sync \xC2\xBB ) { }"},
      {"fn f() -> Option<&'static \xC2\xAB impl Fn() -> u8 + Send \xC2\xBB> {}",
       "const@900 fn f ( ) -> Option <&'static ( \xC2\xAB impl Fn ( ) -> u8 + Send \xC2\xBB ) > "
       "{ }"},
      {"fn f() -> & \xC2\xAB \xC2\xAB dyn A \xC2\xBB + Sync \xC2\xBB {}",
       "const@900 fn f ( ) -> & ( \xC2\xAB \xC2\xAB dyn A \xC2\xBB + Sync \xC2\xBB ) { }"},
      {"\xC2\xAB pub fn f() -> & \xC2\xAB dyn A + Sync \xC2\xBB {} \xC2\xBB",
       "\xC2\xAB pub const@900 fn f ( ) -> & ( \xC2\xAB dyn A + Sync \xC2\xBB ) { } \xC2\xBB"},
      // No sigil, no `+` outside angle brackets, or not a group: as it came.
      {"fn f() -> \xC2\xAB dyn A + Sync \xC2\xBB {}",
       "const@900 fn f ( ) -> \xC2\xAB dyn A + Sync \xC2\xBB { }"},
      {"fn f() -> * \xC2\xAB dyn A + Sync \xC2\xBB {}",
       "const@900 fn f ( ) -> * \xC2\xAB dyn A + Sync \xC2\xBB { }"},
      {"fn f() -> & \xC2\xAB Box<dyn A + Sync> \xC2\xBB {}",
       "const@900 fn f ( ) -> & \xC2\xAB Box < dyn A + Sync > \xC2\xBB { }"},
      {"fn f() -> & \xC2\xAB T \xC2\xBB {}", "const@900 fn f ( ) -> & \xC2\xAB T \xC2\xBB { }"},
      {"fn f() -> & (dyn A + Sync) {}", "const@900 fn f ( ) -> & ( dyn A + Sync ) { }"},
      {"fn f(x: & \xC2\xAB dyn A + Sync \xC2\xBB) {}",
       "const@900 fn f ( x : & \xC2\xAB dyn A + Sync \xC2\xBB ) { }"},
      {"& \xC2\xAB A + B \xC2\xBB fn f() {}", "& \xC2\xAB A + B \xC2\xBB const@900 fn f ( ) { }"},
  };
  for (const auto& c : cases) EXPECT_EQ(insert(c.item), c.want) << c.item;
}

// A group that holds neither the new word nor `fn` goes back as the very
// group received, and so does every group after `fn`; one that holds either
// is a new invisible group on the received one's span.
TEST(ConstFn, GivesBackTheGroupsThatItDoesNotChange) {
  Arena arena;
  Source src(
      "\xC2\xAB #[a] \xC2\xBB \xC2\xAB pub unsafe \xC2\xBB fn f() -> \xC2\xAB u8 \xC2\xBB {}");
  Result<TokenStream> r = insert_const(arena, src.stream(), kConst);
  ASSERT_TRUE(r.ok);
  // The entries are the attribute group, the visibility group, `fn`, `f`, `()`, `-`, `>`, the
  // return type's group and the body. The new word goes inside the second of them, so the top
  // level stays at nine.
  const Vec<TokenTree>& out = r.value.entries;
  // Must stop the test on a mismatch, because the fixed indices below read the entries directly.
  ASSERT_EQ(out.len, 9u) << print(r.value);
  const TokenTree& attr = src.group("\xC2\xAB", 1);
  const TokenTree& vis = src.group("\xC2\xAB", 2);
  const TokenTree& ret = src.group("\xC2\xAB", 3);
  // Comparing the address of the entries, not their text, tells the received group from an equal
  // copy of it.
  EXPECT_EQ(out.data[0].stream.entries.data, attr.stream.entries.data);
  EXPECT_EQ(out.data[7].stream.entries.data, ret.stream.entries.data);
  EXPECT_TRUE(out.data[1].is_group(proc_macro::Delimiter::None));
  EXPECT_EQ(out.data[1].span, vis.span);
  // This group had to take in the new word, so its entries are a new list, while the span checked
  // above is still that of the group received.
  EXPECT_NE(out.data[1].stream.entries.data, vis.stream.entries.data);
}

// Past `fn` nothing is fetched, but for a group after a sigil, which must
// be looked into.
TEST(ConstFn, ReadsNoGroupAfterFnUnlessASigilStandsBeforeIt) {
  for (const bool sigil : {false, true}) {
    Arena arena;
    FakeServer server;
    // The type and the body are numbered from 100 and 200, and their groups have spans 50 and 60,
    // apart from the low ids of the item's own tokens.
    Source ty("dyn A + Sync", 100);
    Source body("x", 200);
    TokenStream item = read(arena, sigil ? "fn f() -> &" : "fn f() ->");
    // The contents of both groups are handles that the fake server counts fetches of: 1 for the
    // type, 2 for the body.
    item.extend(arena, TokenTree::group(proc_macro::Delimiter::None,
                                        server.add(arena, 1, ty.stream()), Span(50)));
    item.extend(arena, TokenTree::group(proc_macro::Delimiter::Brace,
                                        server.add(arena, 2, body.stream()), Span(60)));
    Result<TokenStream> r = insert_const(arena, item, kConst);
    ASSERT_TRUE(r.ok);
    // With the sigil, the type was fetched to look for a `+`, yet the group still prints as handle
    // 1: what was read is used only to decide on the parentheses, and the group goes back as
    // received. Printing does not fetch either, or the counts below would be off.
    EXPECT_EQ(print(r.value),
              sigil ? "const fn f ( ) -> & ( \xC2\xAB <foreign 1> \xC2\xBB ) { <foreign 2> }"
                    : "const fn f ( ) -> \xC2\xAB <foreign 1> \xC2\xBB { <foreign 2> }");
    EXPECT_EQ(server.expands(1), sigil ? 1 : 0);
    EXPECT_EQ(server.expands(2), 0);
  }
}

// Only invisible groups are looked through, so a `fn` inside the braces of an `impl` or a `mod`
// does not count. Neither does `r#fn`, `Fn` or a string that holds the word. The error points at
// the user's `const`, which is there even when the item is empty.
TEST(ConstFn, FailsWithoutATopLevelFn) {
  for (const char* item : {"", "struct S;", "impl S { fn f() {} }", "\xC2\xAB \xC2\xBB",
                           "mod m { pub fn f() {} }", "r#fn f() {}", "Fn f() {}", "\"fn\""}) {
    Arena arena;
    Result<TokenStream> r = insert_const(arena, read(arena, item), kConst);
    EXPECT_TRUE(fails_with(r, "only allowed on a fn item", kConst)) << item;
  }
}

// The match is on the whole word, in its exact case: `externs` only starts like a qualifier,
// `unsafd` differs in its last letter alone, and a raw `r#async` is a plain identifier. `const`
// ranks as none, which is why an item that is already `const fn` gets a second one after the
// first.
TEST(ConstFn, QualifierRanks) {
  struct {
    const char* word;
    Qualifiers want;
  } cases[] = {
      {"async", Qualifiers::Async},  {"unsafe", Qualifiers::Unsafe}, {"extern", Qualifiers::Extern},
      {"const", Qualifiers::None},   {"fn", Qualifiers::None},       {"Async", Qualifiers::None},
      {"r#async", Qualifiers::None}, {"externs", Qualifiers::None},  {"await", Qualifiers::None},
      {"static", Qualifiers::None},  {"unsafd", Qualifiers::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qualifiers::from_ident(TokenTree::ident(c.word)), c.want) << c.word;
  }
  // The order is the one in which Rust's grammar wants the qualifiers, `async unsafe extern "C"`.
  // The placement of `const` depends on it: `async unsafe` rises and is one run, while `unsafe
  // async` falls and breaks it.
  EXPECT_LT(Qualifiers::None, Qualifiers::Async);
  EXPECT_LT(Qualifiers::Async, Qualifiers::Unsafe);
  EXPECT_LT(Qualifiers::Unsafe, Qualifiers::Extern);
  EXPECT_LT(Qualifiers::Extern, Qualifiers::Abi);
}

TEST(ConstFn, ThroughAttrCarriesTheUsersConstSpan) {
  Arena arena;
  Source args("stable, const");
  // The item's ids continue after those of the arguments: `stable`, the comma and `const` are 1 to
  // 3, so the item starts at 4. The 3 between 4 and 5 in the output is thus the word from the
  // arguments, moved and not made anew.
  Source item("pub async fn f() {}", args.next_id());
  EXPECT_EQ(print(lib::attr(arena, args.stream(), item.stream()), PrintOptions{true}),
            "pub@4 const@3 async@5 fn@6 f@7 (@8 ) {@9 }");
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
