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

constexpr Span kConst(900);  // the span of the user's `const`

std::string insert(const char* item) {
  Arena arena;
  Result<TokenStream> r = insert_const(arena, read(arena, item), kConst);
  if (!r.ok) return "error " + describe(r.error);
  // Only the inserted word carries span 900; shown so that its place is plain.
  std::string out = print(r.value, PrintOptions{true});
  std::string marked;
  for (size_t pos = 0;;) {
    size_t at = out.find('@', pos);
    if (at == std::string::npos) {
      marked += out.substr(pos);
      break;
    }
    marked += out.substr(pos, at - pos);
    size_t end = out.find_first_not_of("0123456789", at + 1);
    if (out.compare(at + 1, end - at - 1, "900") == 0) marked += "@900";
    pos = end;
  }
  return marked;
}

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
      // Invisible groups at the top level are dissolved, before `fn` and after.
      {"\xC2\xAB pub unsafe \xC2\xBB fn f() {}", "pub const@900 unsafe fn f ( ) { }"},
      {"\xC2\xAB \xC2\xAB #[inline] \xC2\xBB pub fn \xC2\xBB f() {}",
       "# [ inline ] pub const@900 fn f ( ) { }"},
      {"fn \xC2\xAB f \xC2\xBB () { \xC2\xAB x \xC2\xBB }",
       "const@900 fn f ( ) { \xC2\xAB x \xC2\xBB }"},
  };
  for (const auto& c : cases) EXPECT_EQ(insert(c.item), c.want) << c.item;
}

TEST(ConstFn, KeepsEveryOtherSpan) {
  Arena arena;
  Source src("pub \xC2\xAB unsafe \xC2\xBB fn f() {}");
  Result<TokenStream> r = insert_const(arena, src.stream(), kConst);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(print(r.value, PrintOptions{true}), "pub@1 const@900 unsafe@3 fn@4 f@5 (@6 ) {@7 }");
}

TEST(ConstFn, FailsWithoutATopLevelFn) {
  for (const char* item : {"", "struct S;", "impl S { fn f() {} }", "\xC2\xAB \xC2\xBB",
                           "mod m { pub fn f() {} }", "r#fn f() {}", "Fn f() {}", "\"fn\""}) {
    Arena arena;
    Result<TokenStream> r = insert_const(arena, read(arena, item), kConst);
    EXPECT_TRUE(fails_with(r, "only allowed on a fn item", kConst)) << item;
  }
}

TEST(ConstFn, QualifierRanks) {
  struct {
    const char* word;
    Qualifiers want;
  } cases[] = {
      {"async", Qualifiers::Async},  {"unsafe", Qualifiers::Unsafe}, {"extern", Qualifiers::Extern},
      {"const", Qualifiers::None},   {"fn", Qualifiers::None},       {"Async", Qualifiers::None},
      {"r#async", Qualifiers::None}, {"externs", Qualifiers::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qualifiers::from_ident(TokenTree::ident(c.word)), c.want) << c.word;
  }
  EXPECT_LT(Qualifiers::None, Qualifiers::Async);
  EXPECT_LT(Qualifiers::Async, Qualifiers::Unsafe);
  EXPECT_LT(Qualifiers::Unsafe, Qualifiers::Extern);
  EXPECT_LT(Qualifiers::Extern, Qualifiers::Abi);
}

TEST(ConstFn, ThroughAttrCarriesTheUsersConstSpan) {
  Arena arena;
  Source args("stable, const");
  Source item("pub async fn f() {}", args.next_id());
  EXPECT_EQ(print(lib::attr(arena, args.stream(), item.stream()), PrintOptions{true}),
            "pub@4 const@3 async@5 fn@6 f@7 (@8 ) {@9 }");
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
