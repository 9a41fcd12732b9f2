// The entry points of the selector attributes and of `cfg!`, and the table
// that registers every macro.
#include <cstring>  // strcmp
#include <string>

#include "common.h"
#include "expand.h"
#include "lib.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Span;
using proc_macro::TokenStream;
using proc_macro::TokenTree;
using Attribute = TokenStream (*)(Arena&, const TokenStream&, const TokenStream&);

const std::string kKeywordMsg =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
// Built from the pinned date, so the example in the expected text follows that constant. The
// bounds accept a release or a date; `nightly` accepts a date alone and has its own message below.
const std::string kBoundMsg =
    std::string("expected rustc release number like 1.31, or nightly date like ") + kPinnedDate;
const std::string kDateMsg = std::string("expected nightly date, like ") + kPinnedDate;

// Has an attribute, nested groups and an invisible group, so that a kept item which was rebuilt or
// flattened on the way would print differently.
constexpr const char* kItem = "#[inline] pub fn f(x: u8) -> u8 { \xC2\xAB x \xC2\xBB }";

// The compile-error output, spans shown: `compile_error@B !@B {@E "msg"@E }`.
std::string compile_error(Span begin, Span end, const std::string& msg) {
  // The name and the `!` carry the first span, the braces and the message the last one, so that
  // rustc underlines everything from one to the other. For a fault from token 1 to token 3 this
  // gives `compile_error@1 !@1 {@3 "msg"@3 }`.
  std::string b = std::to_string(begin.id), e = std::to_string(end.id);
  return "compile_error@" + b + " !@" + b + " {@" + e + " " + quote(Str(msg.data(), msg.size())) +
         "@" + e + " }";
}

// The rows hold for a stable 1.78 compiler whose patch is not 1. `since` includes its bound and
// `before` does not: at 1.78 the first keeps the item and the second removes it. Against the date
// in the table, a stable release counts as before it. In the last row `since(1.31)` holds but
// `before(1.34)` does not, so `all` fails. A trailing comma is accepted.
TEST(SelectorAttribute, KeepsOrRemovesTheItem) {
  struct {
    Attribute entry;
    const char* args;
    bool keep;
  } cases[] = {
      {lib::stable, "", true},
      {lib::beta, "", false},
      {lib::nightly, "", false},
      {lib::stable, "1.78", true},
      {lib::stable, "1.78.1", false},
      {lib::nightly, "2024-01-01", false},
      {lib::not_, "nightly", true},
      {lib::not_, "stable", false},
      {lib::since, "1.78", true},
      {lib::since, "1.34,", true},
      {lib::since, "1.79", false},
      {lib::before, "1.78", false},
      {lib::before, "1.79", true},
      {lib::before, "2019-01-01", true},
      {lib::since, "2019-01-01", false},
      {lib::any, "stable, beta", true},
      {lib::any, "beta, nightly", false},
      {lib::all, "since(1.31), before(1.34)", false},
  };
  for (const auto& c : cases) {
    Arena arena;
    Source args(c.args);
    // Numbered on from the arguments, so no id stands for two tokens and an argument that leaked
    // into the output would show.
    Source item(kItem, args.next_id());
    TokenStream out = c.entry(arena, args.stream(), item.stream());
    EXPECT_EQ(print(out, PrintOptions{true}),
              c.keep ? print(item.stream(), PrintOptions{true}) : "")
        << c.args;
    // A removed item must leave no entry at all, not merely something that prints as nothing.
    if (!c.keep) {
      EXPECT_EQ(out.entries.len, 0u) << c.args;
    }
  }
}

// The output is compared whole, so the item must not follow the error. Without arguments there is
// no token to blame and the call site is used. `beta` also blames the call site when it has an
// argument, since it only asks whether there are any and never sees the token.
TEST(SelectorAttribute, FailsWithOnlyTheCompileError) {
  struct {
    Attribute entry;
    const char* args;
    std::string msg;
    const char* fault;  // null: the call site
    const char* end;    // null: same as fault
  } cases[] = {
      {lib::since, "", "expected `(` after `since`", nullptr, nullptr},
      {lib::before, "", "expected `(` after `before`", nullptr, nullptr},
      {lib::not_, "", "expected `(` after `not`", nullptr, nullptr},
      {lib::any, "", "expected `(` after `any`", nullptr, nullptr},
      {lib::all, "", "expected `(` after `all`", nullptr, nullptr},
      {lib::beta, "1.34", "unexpected token", nullptr, nullptr},
      {lib::stable, "1.34, x", "unexpected token", "x", nullptr},
      {lib::stable, "x", "expected rustc release number, like 1.31", "x", nullptr},
      {lib::since, "stable", kBoundMsg, "stable", nullptr},
      {lib::nightly, "2019 - 01", kDateMsg, "2019", "01"},
      {lib::not_, "stable, beta", "unexpected token", "beta", nullptr},
      {lib::any, "stable beta", "expected `,`", "beta", nullptr},
      {lib::all, "stable, foo", kKeywordMsg, "foo", nullptr},
  };
  for (const auto& c : cases) {
    Arena arena;
    Source args(c.args);
    Source item(kItem, args.next_id());
    // A fault of one token uses its span at both ends. `2019 - 01` is three tokens, so its error
    // begins at span 1 and ends at span 3, covering the whole malformed date.
    Span begin = c.fault ? args.span(c.fault) : kCallSite;
    Span end = c.end ? args.span(c.end) : begin;
    EXPECT_EQ(print(c.entry(arena, args.stream(), item.stream()), PrintOptions{true}),
              compile_error(begin, end, c.msg))
        << c.args;
  }
}

// The function under the attributes returns the failure as a value, with its message and span,
// where the entry points turn it into `compile_error!` tokens. A removed item is a success with an
// empty stream, not a failure.
TEST(SelectorAttribute, TryCfgHandsBackTheErrorItself) {
  Arena arena;
  Source args("1.34 1.35");
  for (const char* keyword : {"stable", "since", "before"}) {
    Result<TokenStream> r =
        expand::try_cfg(arena, keyword, args.stream(), read(arena, "fn f() {}"));
    EXPECT_TRUE(fails_with(r, "unexpected token", args.span("1.35"))) << keyword;
  }
  Result<TokenStream> keep =
      expand::try_cfg(arena, "stable", TokenStream(), read(arena, "fn f() {}"));
  ASSERT_TRUE(keep.ok);
  EXPECT_EQ(print(keep.value), "fn f ( ) { }");
  Result<TokenStream> drop =
      expand::try_cfg(arena, "beta", TokenStream(), read(arena, "fn f() {}"));
  ASSERT_TRUE(drop.ok);
  EXPECT_TRUE(drop.value.is_empty(arena));
}

// The item of a selector attribute can be large; it must go back to the
// compiler as the handle it came as, never fetched or even sized.
TEST(SelectorAttribute, NeverReadsTheItem) {
  // The rows take each way out: the item kept, removed, and replaced by an error, the last both
  // with and without arguments. `keep` is false for the last two alike.
  struct {
    Attribute entry;
    const char* args;
    bool keep;
  } cases[] = {
      {lib::stable, "", true},           {lib::since, "1.34", true}, {lib::nightly, "", false},
      {lib::since, "2019-01-01", false}, {lib::since, "", false},    {lib::stable, "x", false},
  };
  constexpr uint32_t kItemHandle = 2, kArgsHandle = 1;
  for (const auto& c : cases) {
    Arena arena;
    FakeServer server;
    TokenStream args = server.add(arena, kArgsHandle, read(arena, c.args));
    TokenStream item = server.add(arena, kItemHandle, read(arena, "fn f() {}"));
    TokenStream out = c.entry(arena, args, item);
    // Checked before anything is printed, so that the counts can come only from the attribute
    // itself.
    EXPECT_EQ(server.expands(kItemHandle), 0) << c.args;
    EXPECT_EQ(server.is_empties(kItemHandle), 0) << c.args;
    if (c.keep) {
      // Nothing but the one unfetched run of the item.
      ASSERT_EQ(out.entries.len, 1u) << c.args;
      // A run is a piece of a stream still held as a handle. Its server and origin must be those
      // of the item passed in, which shows that it was handed back and not copied.
      EXPECT_EQ(out.entries.data[0].kind, TokenTree::Kind::Run) << c.args;
      EXPECT_EQ(out.entries.data[0].server, &server);
      EXPECT_EQ(out.entries.data[0].origin, kItemHandle);
    } else {
      // An unfetched handle prints as `<foreign N>`, so its absence shows that neither a removed
      // item nor an error drags the item along.
      EXPECT_EQ(print(out).find("<foreign"), std::string::npos) << c.args;
    }
  }
}

// Each question to the compiler is a round trip: a selector attribute asks
// one about its arguments. All but `beta` read them whenever there are any,
// and so fetch them at once; `beta` takes none and only asks whether there
// are any, so that a compiler unable to hand them over fails no `beta(x)`.
TEST(SelectorAttribute, AsksOnceAboutItsArguments) {
  struct {
    Attribute entry;
    const char* args;
    int expands;
    int is_empties;
  } cases[] = {
      {lib::since, "1.34", 1, 0},  {lib::since, "", 1, 0}, {lib::stable, "1.2", 1, 0},
      {lib::any, "beta, x", 1, 0}, {lib::beta, "", 0, 1},  {lib::beta, "x", 0, 1},
  };
  constexpr uint32_t kArgsHandle = 1, kItemHandle = 2;
  for (const auto& c : cases) {
    Arena arena;
    FakeServer server;
    TokenStream args = server.add(arena, kArgsHandle, read(arena, c.args));
    TokenStream item = server.add(arena, kItemHandle, read(arena, "fn f() {}"));
    // The output is of no interest here, since several rows end in an error: a failed parse must
    // not ask a second time either.
    c.entry(arena, args, item);
    EXPECT_FALSE(arena.failed()) << c.args;
    EXPECT_EQ(server.expands(kArgsHandle), c.expands) << c.args;
    EXPECT_EQ(server.is_empties(kArgsHandle), c.is_empties) << c.args;
  }
}

TEST(CfgMacro, ExpandsToTrueOrFalse) {
  struct {
    const char* input;
    const char* want;
  } cases[] = {
      {"stable", "true@0"},
      {"nightly", "false@0"},
      {"since(1.34)", "true@0"},
      {"not(stable)", "false@0"},
      {"\xC2\xAB any(beta, stable) \xC2\xBB", "true@0"},
      {"all(stable, before(1.78))", "false@0"},
  };
  for (const auto& c : cases) {
    Arena arena;
    TokenStream out = lib::cfg(arena, read(arena, c.input));
    EXPECT_EQ(print(out, PrintOptions{true}), c.want) << c.input;
    ASSERT_EQ(out.entries.len, 1u);
    // A procedural macro has no literal for a bool: `true` and `false` are identifiers.
    EXPECT_EQ(out.entries.data[0].kind, TokenTree::Kind::Ident);
  }
}

// Unlike an attribute, the macro takes one selector and nothing after it, so in `stable, beta` the
// comma itself is the fault. Its keyword is a token of the input, so a bare `since` is blamed at
// that word and not at the call site.
TEST(CfgMacro, Fails) {
  struct {
    const char* input;
    std::string msg;
    const char* fault;
    int occurrence;
  } cases[] = {
      {"stable, beta", "unexpected token", ",", 1},
      {"", kKeywordMsg, nullptr, 0},
      {"stable stable", "unexpected token", "stable", 2},
      {"since", "expected `(` after `since`", "since", 1},
      {"beta(1.2)", "unexpected token", "(", 1},
  };
  for (const auto& c : cases) {
    Arena arena;
    Source src(c.input);
    // The occurrence picks among equal words: in `stable stable` the second is at fault. It is not
    // used for the empty input, which has no token to point at.
    Span at = c.fault ? src.span(c.fault, c.occurrence) : kCallSite;
    EXPECT_EQ(print(lib::cfg(arena, src.stream()), PrintOptions{true}),
              compile_error(at, at, c.msg))
        << c.input;
  }
}

TEST(Registrations, ElevenMacrosInOrder) {
  // Must stop the test on a mismatch: the loop uses the count as the bound for `names`, which has
  // eleven entries.
  ASSERT_EQ(lib::kRegistrationCount, 11u);
  const char* names[] = {"stable", "beta", "nightly", "since", "before", "not",
                         "any",    "all",  "attr",    "cfg",   "select"};
  for (size_t i = 0; i < lib::kRegistrationCount; ++i) {
    const lib::Registration& r = lib::kRegistrations[i];
    EXPECT_STREQ(r.name, names[i]) << i;
    // The first nine are attributes and the last two function-like macros. A record fills only the
    // pointer that fits its kind and leaves the other null.
    if (i < 9) {
      EXPECT_EQ(static_cast<int>(r.kind), 1) << names[i];
      EXPECT_NE(r.attribute, nullptr) << names[i];
      EXPECT_EQ(r.function, nullptr) << names[i];
    } else {
      EXPECT_EQ(static_cast<int>(r.kind), 2) << names[i];
      EXPECT_EQ(r.attribute, nullptr) << names[i];
      EXPECT_NE(r.function, nullptr) << names[i];
    }
  }
  EXPECT_EQ(lib::kRegistrations[9].function, &lib::cfg);
  EXPECT_EQ(lib::kRegistrations[10].function, &lib::select);
  EXPECT_EQ(lib::kRegistrations[8].attribute, &lib::attr);
}

// Each selector record passes its own name to the shared body: without
// arguments, the five that need parentheses name themselves in the error.
TEST(Registrations, EachSelectorEntryIsItsOwnKeyword) {
  Arena arena;
  // The first eight records are the selectors; `attr`, `cfg` and `select` take other input. With
  // no arguments `stable` keeps the item, while `beta` and `nightly` remove it, so those two are
  // not told apart here.
  for (size_t i = 0; i < 8; ++i) {
    const lib::Registration& r = lib::kRegistrations[i];
    std::string out =
        print(r.attribute(arena, TokenStream(), read(arena, "fn f() {}")), PrintOptions{true});
    std::string want;
    if (std::strcmp(r.name, "stable") == 0) {
      want = "fn@1 f@2 (@3 ) {@4 }";
    } else if (std::strcmp(r.name, "beta") == 0 || std::strcmp(r.name, "nightly") == 0) {
      want = "";
    } else {
      want =
          compile_error(kCallSite, kCallSite, std::string("expected `(` after `") + r.name + "`");
    }
    EXPECT_EQ(out, want) << r.name;
  }
  // A condition that holds is written as `all()`, which is true in Rust because it has no part
  // that could fail. The `cfg_attr` thus applies `inline` on each build.
  EXPECT_EQ(print(lib::kRegistrations[8].attribute(arena, read(arena, "stable, inline"),
                                                   read(arena, "fn f() {}"))),
            "# [ cfg_attr ( all ( ) , inline ) ] fn f ( ) { }");
  EXPECT_EQ(print(lib::kRegistrations[9].function(arena, read(arena, "beta"))), "false");
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
