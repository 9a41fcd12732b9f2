// Allocation failure at every allocation a macro call makes: the call must
// end with the failure recorded in its arena, never crash or read what was
// never written, and with no failure give the right output.
#include <functional>
#include <memory>
#include <string>

#include "common.h"
#include "lib.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::TokenStream;

const std::string kBoundMsg =
    std::string("expected rustc release number like 1.31, or nightly date like ") + kPinnedDate;
const std::string kDepthMsg =
    "selector nested too deeply: at most 64 levels of `not`, `any` and `all`";

// A function whose signature alone is long: attributes before `fn` and
// bounds after it are read token by token at the top level, so that the
// output outgrows every small buffer.
std::string long_fn() {
  std::string attrs, bounds;
  for (int i = 0; i < 200; ++i) attrs += "#[doc = \"" + std::to_string(i) + "\"] ";
  for (int i = 0; i < 300; ++i) bounds += "[u8; " + std::to_string(i) + "]: Copy, ";
  return attrs +
         "\xC2\xAB pub unsafe \xC2\xBB extern \"C\" fn first(bytes: *const u8) -> u8 where " +
         bounds + "{ \xC2\xAB *bytes \xC2\xBB }";
}

std::string replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

struct Case {
  const char* what;
  std::function<TokenStream(Arena&)> call;
  std::string want;  // printed without spans
  // False for a call that needs no memory at all, which it must keep so.
  bool allocates = true;
};

TEST(AllocationFailure, EndsEveryCallAsOutOfMemory) {
  const Source item("#[cold] pub fn f(x: u8) -> u8 { \xC2\xAB x \xC2\xBB }", 100);
  const Source since_args("1.34");
  const Source malformed("stable");
  const Source cfg_input(
      "all(since(1.63), not(nightly), \xC2\xAB any(beta, stable(1.78.0)) \xC2\xBB)");
  const Source attrs("stable, derive(Debug, Clone), must_use");
  const Source strukt("struct Token(u8);");
  const Source constant("since(1.61), const");
  const std::string long_text = long_fn();
  const Source long_item(long_text);
  auto deep = std::make_shared<Deep>("not", 100000);
  auto server = std::make_shared<FakeServer>();

  const Case cases[] = {
      {"a selector that holds",
       [&](Arena& a) { return lib::since(a, since_args.stream(), item.stream()); },
       print(item.stream()), false},
      {"a selector that holds, both streams unfetched",
       [&, server](Arena& a) {
         return lib::since(a, server->add(a, 1, since_args.stream()),
                           server->add(a, 2, item.stream()));
       },
       "<foreign 2>"},
      {"a malformed selector",
       [&](Arena& a) { return lib::since(a, malformed.stream(), item.stream()); },
       "compile_error ! { " + quote(Str(kBoundMsg.data(), kBoundMsg.size())) + " }"},
      {"cfg!", [&](Arena& a) { return lib::cfg(a, cfg_input.stream()); }, "true"},
      {"attr with attributes",
       [&](Arena& a) { return lib::attr(a, attrs.stream(), strukt.stream()); },
       "# [ cfg_attr ( all ( ) , derive ( Debug , Clone ) , must_use ) ] struct Token ( u8 ) ;"},
      {"attr with const on a long fn",
       [&](Arena& a) { return lib::attr(a, constant.stream(), long_item.stream()); },
       replace(print(long_item.stream()), "\xC2\xAB pub unsafe \xC2\xBB extern",
               "\xC2\xAB pub const unsafe \xC2\xBB extern")},
      {"deep nesting in cfg!", [deep](Arena& a) { return lib::cfg(a, deep->stream(a)); },
       "compile_error ! { " + quote(Str(kDepthMsg.data(), kDepthMsg.size())) + " }"},
      {"deep nesting in an attribute",
       [&, deep](Arena& a) { return lib::any(a, deep->stream(a), item.stream()); },
       "compile_error ! { " + quote(Str(kDepthMsg.data(), kDepthMsg.size())) + " }"},
  };
  for (const Case& c : cases) {
    {
      Arena arena;
      const TokenStream out = c.call(arena);
      ASSERT_FALSE(arena.failed()) << c.what << ": " << arena.why();
      ASSERT_EQ(print(out), c.want) << c.what;
    }
    // The first allocation to fail is the call's `n`-th; once `n` is past
    // the number it makes, the call succeeds.
    size_t n = 0;
    for (;; ++n) {
      Arena arena;
      arena.fail_from(n);
      const TokenStream out = c.call(arena);
      // Whatever the output holds must still be readable.
      const std::string printed = print(out);
      if (!arena.failed()) {
        EXPECT_EQ(printed, c.want) << c.what << ", " << n << " allocations";
        break;
      }
      ASSERT_STREQ(arena.why(), "out of memory") << c.what << ", failing from " << n;
      ASSERT_LT(n, 100000u) << c.what << ": never succeeds";
    }
    if (c.allocates) {
      EXPECT_GT(n, 0u) << c.what << " allocates nothing";
    } else {
      EXPECT_EQ(n, 0u) << c.what << " allocates";
    }
  }
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
