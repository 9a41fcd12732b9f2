// `select!`: which arm it takes, every malformed input by message and span,
// and where clippy's MSRV goes in the arm it takes.
#include <string>

#include "common.h"
#include "lib.h"
#include "select.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

const std::string kKeywordMsg =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
const std::string kBoundMsg =
    std::string("expected rustc release number like 1.31, or nightly date like ") + kPinnedDate;

// The package's rust-version for the length of one test.
class RustVersion {
 public:
  explicit RustVersion(const char* value) { set_env("CARGO_PKG_RUST_VERSION", value); }
  ~RustVersion() { set_env("CARGO_PKG_RUST_VERSION", nullptr); }
};

TEST(Select, TakesTheFirstArmThatHolds) {
  struct {
    const char* input;
    const char* want;
  } cases[] = {
      {"since(1.34) => { a } _ => { b }", "a"},
      {"since(1.79) => { a } _ => { b }", "b"},
      {"since(1.79) => { a }", ""},
      {"nightly => { a }, stable => { b }, _ => { c },", "b"},
      {"since(1.79) => { a } since(1.70) => { b } since(1.34) => { c }", "b"},
      {"any() => { a } all() => { b }", "b"},
      {"", ""},
      {"_ => {}", ""},
      {"_ => { fn f() {} }", "fn f ( ) { }"},
      // Fragments of `macro_rules!` come in invisible groups.
      {"\xC2\xAB since(1.34) \xC2\xBB => \xC2\xAB { a } \xC2\xBB", "a"},
      {"not(\xC2\xAB nightly \xC2\xBB) => { \xC2\xAB x \xC2\xBB }", "\xC2\xAB x \xC2\xBB"},
  };
  for (const auto& c : cases) {
    Arena arena;
    const TokenStream out = lib::select(arena, read(arena, c.input));
    EXPECT_EQ(print(out), c.want) << c.input;
  }
}

// What the arm holds is never read: the output is the brace group's own
// stream, whatever it holds.
TEST(Select, GivesTheArmAsItCame) {
  Arena arena;
  FakeServer server;
  constexpr uint32_t kBody = 7;
  TokenStream input = read(arena, "before(1.34) => { a } since(1.34) => {} , _ => { c }");
  TokenTree* body = &input.entries.data[9];
  ASSERT_EQ(body->delimiter, proc_macro::Delimiter::Brace);
  body->stream = server.add(arena, kBody, read(arena, "fn f ( ) ; 1 2 3"));
  const TokenStream out = lib::select(arena, input);
  EXPECT_EQ(server.expands(kBody), 0);
  ASSERT_EQ(out.entries.len, 1u);
  EXPECT_EQ(out.entries.data[0].kind, TokenTree::Kind::Run);
  EXPECT_EQ(out.entries.data[0].origin, kBody);
}

TEST(Select, MalformedIsACompileErrorAtTheFault) {
  struct {
    const char* input;
    std::string msg;
    const char* begin;  // null: the call site
    const char* end;    // null: same as begin
    int occurrence;     // of `begin`
  } cases[] = {
      {"since(1.34) { a }", "expected `=>`", "{", nullptr, 1},
      {"since(1.34) = { a }", "expected `=>`", "=", nullptr, 1},
      {"since(1.34) == { a }", "expected `=>`", "=", nullptr, 1},
      {"since(1.34)", "expected `=>`", nullptr, nullptr, 1},
      {"_", "expected `=>`", nullptr, nullptr, 1},
      {"since(1.34) =>", "expected `{` after `=>`", "=", ">", 1},
      {"since(1.34) => ( a )", "expected `{`", "(", nullptr, 2},
      {"since(1.34) => [ a ]", "expected `{`", "[", nullptr, 1},
      {"since(1.34) => a", "expected `{`", "a", nullptr, 1},
      {"_ => { a } since(1.34) => { b }", "the `_` arm must come last", "since", nullptr, 1},
      {"_ => { a }, , since(1.34) => { b }", "the `_` arm must come last", ",", nullptr, 2},
      {"_ => { a } _ => { b }", "only one `_` arm is allowed", "_", nullptr, 2},
      // An empty selector, or none where one is due: the selector's message.
      {"=> { a }", kKeywordMsg, "=", nullptr, 1},
      {"since(1.34) => { a },, _ => { b }", kKeywordMsg, ",", nullptr, 2},
      {"since(1.34) => { a } stable", "expected `=>`", nullptr, nullptr, 1},
      {"since() => { a }", kBoundMsg, "(", nullptr, 1},
      // Arms after the one taken are checked all the same.
      {"since(1.34) => { a } since(x) => { b }", kBoundMsg, "x", nullptr, 1},
      {"since(1.34) => { a } stable beta => { b }", "expected `=>`", "beta", nullptr, 1},
  };
  for (const auto& c : cases) {
    Arena arena;
    Source src(c.input);
    Result<TokenStream> r = select::try_select(arena, src.stream());
    const Span begin = c.begin ? src.span(c.begin, c.occurrence) : kCallSite;
    const Span end = c.end ? src.span(c.end) : begin;
    EXPECT_TRUE(fails_with(r, c.msg, begin, end)) << c.input;
    // The entry point gives the compile error alone.
    const TokenStream out = lib::select(arena, src.stream());
    ASSERT_EQ(out.entries.len, 3u) << c.input;
    EXPECT_TRUE(out.entries.data[0].is_ident("compile_error")) << c.input;
  }
}

// Before each item and `let` that its first tokens show and whose end is
// found, never inside an expression, a type or a pattern.
TEST(Select, PutsTheAttributeBeforeEachItemItCanTell) {
  struct {
    const char* tokens;
    const char* want;
  } cases[] = {
      {"fn a() {} fn b();", "#[A] fn a() {} #[A] fn b();"},
      {"pub(crate) struct S; #[derive(Debug)] enum E { A } use x::{y, z};",
       "#[A] pub(crate) struct S; #[A] #[derive(Debug)] enum E { A } #[A] use x::{y, z};"},
      {"let x = S { a: 1 }; let y = 2; x + y", "#[A] let x = S { a: 1 }; #[A] let y = 2; x + y"},
      {"unsafe extern \"C\" { pub safe fn f(); } extern crate alloc; mod m; mod n {}",
       "#[A] unsafe extern \"C\" { pub safe fn f(); } #[A] extern crate alloc; #[A] mod m; "
       "#[A] mod n {}"},
      {"const fn f() {} const X: u8 = 1; const _: () = (); static mut S: u8 = 0;",
       "#[A] const fn f() {} #[A] const X: u8 = 1; #[A] const _: () = (); "
       "#[A] static mut S: u8 = 0;"},
      {"macro_rules! m { () => {} } macro_rules! n (() => ()); trait T {} type A = B;",
       "#[A] macro_rules! m { () => {} } #[A] macro_rules! n (() => ()); #[A] trait T {} "
       "#[A] type A = B;"},
      {"unsafe impl Send for S {} impl<T> X<T> where T: Y<{ 1 }> {} auto trait Z {}",
       "#[A] unsafe impl Send for S {} #[A] impl<T> X<T> where T: Y<{ 1 }> {} "
       "#[A] auto trait Z {}"},
      {"fn f() -> Foo<{ N }, { M }> { 1 } struct S(u8) where u8: Copy; union U { a: u8 }",
       "#[A] fn f() -> Foo<{ N }, { M }> { 1 } #[A] struct S(u8) where u8: Copy; "
       "#[A] union U { a: u8 }"},
      // Expressions, types and patterns begin with none of them.
      {"const { 40 + 2 }", "const { 40 + 2 }"},
      {"unsafe { f() }", "unsafe { f() }"},
      {"async move { 1 }", "async move { 1 }"},
      {"static || {}", "static || {}"},
      {"fn(u8) -> u8", "fn(u8) -> u8"},
      {"unsafe extern \"C\" fn(u8)", "unsafe extern \"C\" fn(u8)"},
      {"impl Iterator<Item = u8>", "impl Iterator<Item = u8>"},
      {"impl Tr<{ N }>", "impl Tr<{ N }>"},
      {"union", "union"},
      // Past a statement it cannot tell, after the next `;`.
      {"x = 1; let y = 2;", "x = 1; #[A] let y = 2;"},
      {"if c { a() } let y = 2; fn g() {}", "if c { a() } let y = 2; #[A] fn g() {}"},
      {"#![allow(x)] fn f() {}", "#![allow(x)] fn f() {}"},
      {"let x = 1", "let x = 1"},
      // An item that a fragment holds whole goes with its group.
      {"\xC2\xAB fn f() {} \xC2\xBB \xC2\xAB pub \xC2\xBB fn g() {}",
       "#[A] \xC2\xAB fn f() {} \xC2\xBB \xC2\xAB pub \xC2\xBB fn g() {}"},
      {"\xC2\xAB\xC2\xAB struct S; \xC2\xBB\xC2\xBB",
       "#[A] \xC2\xAB \xC2\xAB struct S; \xC2\xBB \xC2\xBB"},
  };
  for (const auto& c : cases) {
    Arena arena;
    const TokenStream attr = read(arena, "#[A]");
    const TokenStream out = select::before_items(arena, read(arena, c.tokens), attr);
    EXPECT_EQ(print(out), print(read(arena, c.want))) << c.tokens;
  }
}

TEST(Select, ClippyMsrvOfTheArmTaken) {
  struct {
    const char* rust_version;  // null: unset
    const char* input;
    const char* want;
  } cases[] = {
      {"1.63", "since(1.70) => { fn f() {} let x = 1; }",
       "# [ clippy :: msrv = \"1.70\" ] fn f ( ) { } # [ clippy :: msrv = \"1.70\" ] let x = 1 ;"},
      // The `_` arm holds where no arm before it does.
      {"1.63", "before(1.70) => { a } _ => { fn f() {} }",
       "# [ clippy :: msrv = \"1.70\" ] fn f ( ) { }"},
      {"1.63", "since(1.79) => { a } since(1.70.2) => { fn f() {} }",
       "# [ clippy :: msrv = \"1.70.2\" ] fn f ( ) { }"},
      {"1.75", "since(1.70) => { fn f() {} }", "fn f ( ) { }"},
      {"", "since(1.70) => { fn f() {} }", "fn f ( ) { }"},
      {nullptr, "since(1.70) => { fn f() {} }", "fn f ( ) { }"},
      {"junk", "since(1.70) => { fn f() {} }", "fn f ( ) { }"},
      {"1.63", "since(1.70) => { 40 + 2 }", "40 + 2"},
  };
  for (const auto& c : cases) {
    RustVersion rust_version(c.rust_version);
    Arena arena;
    EXPECT_EQ(print(lib::select(arena, read(arena, c.input))), c.want)
        << c.input << " with " << (c.rust_version ? c.rust_version : "none");
  }
}

// The selector attributes put it before the item they keep; `attr` never.
TEST(Select, SelectorAttributesCarryItToo) {
  RustVersion rust_version("1.63");
  Arena arena;
  const TokenStream item = read(arena, "fn f() {}");
  EXPECT_EQ(print(lib::since(arena, read(arena, "1.70"), item)),
            "# [ clippy :: msrv = \"1.70\" ] fn f ( ) { }");
  EXPECT_EQ(print(lib::all(arena, read(arena, "since(1.70), not(nightly)"), item)),
            "# [ clippy :: msrv = \"1.70\" ] fn f ( ) { }");
  EXPECT_EQ(print(lib::since(arena, read(arena, "1.34"), item)), "fn f ( ) { }");
  EXPECT_EQ(print(lib::since(arena, read(arena, "1.79"), item)), "");
  EXPECT_EQ(print(lib::attr(arena, read(arena, "since(1.70), inline"), item)),
            "# [ cfg_attr ( all ( ) , inline ) ] fn f ( ) { }");
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
