// clippy's MSRV for gated code: the lowest release on which a selector can
// hold, the package's rust-version, and the attribute made of the two.
#include <string>

#include "common.h"
#include "expand.h"
#include "msrv.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::TokenStream;
using proc_macro::TokenTree;

std::string release_text(msrv::Number r) {
  return "1." + std::to_string(r >> 16) + "." + std::to_string(r & 0xFFFF);
}

// Over every channel and nightly date, whatever TOOLGATE is.
TEST(Msrv, LowestReleaseOnWhichASelectorCanHold) {
  std::string many = "any(";
  for (int i = 1; i <= 40; ++i) many += "since(1." + std::to_string(i) + "), ";
  many += "since(1.90))";
  struct {
    const char* selector;
    const char* lowest;
  } cases[] = {
      {"since(1.82)", "1.82.0"},
      {"since(1.82.1)", "1.82.1"},
      {"stable(1.82)", "1.82.0"},
      {"stable(1.82.3)", "1.82.3"},
      {"not(before(1.82))", "1.82.0"},
      {"all(since(1.82), not(nightly))", "1.82.0"},
      {"all(since(1.70), since(1.82))", "1.82.0"},
      {"all(since(1.82), before(1.90))", "1.82.0"},
      // Nothing above 1.0 when any part holds lower.
      {"before(1.82)", "1.0.0"},
      {"nightly", "1.0.0"},
      {"not(stable(1.82))", "1.0.0"},
      {"any(since(1.82), since(1.70))", "1.70.0"},
      {"any(since(1.82), nightly)", "1.0.0"},
      // A date says nothing of the release numbers of the nightlies it admits.
      {"since(2024-05-01)", "1.0.0"},
      {"all(since(2024-05-01), since(1.80))", "1.80.0"},
      // Where an exact release stops holding: beta 1.80 holds, the first
      // stable that does is 1.81.0, or 1.80.2 after 1.80.1.
      {"all(since(1.80), not(stable(1.80)))", "1.80.0"},
      {"all(stable, since(1.80), not(stable(1.80)))", "1.81.0"},
      {"all(stable, since(1.80.1), not(stable(1.80.1)))", "1.80.2"},
      {"all(not(stable), before(1.80), since(1.70))", "1.70.0"},
      // Dates decide on nightlies alone: the day after a named date counts.
      {"all(nightly, not(nightly(2024-05-01)), since(2024-05-01), since(1.80))", "1.80.0"},
      {"all(beta, before(2000-01-01), since(1.5))", "1.5.0"},
      // Never holds: nothing to claim.
      {"all(nightly(2024-05-01), before(2024-05-01), since(1.80))", "1.0.0"},
      {"all(not(nightly), since(2024-05-01), since(1.80))", "1.0.0"},
      {"stable(1.65535)", "1.65535.0"},
      {"stable(1.65535.65535)", "1.65535.65535"},
      // Too many points to search: nothing claimed.
      {many.c_str(), "1.0.0"},
  };
  for (const auto& c : cases) {
    Arena arena;
    Result<Expr> e = expand::parse_selector(arena, read(arena, c.selector));
    ASSERT_TRUE(e.ok) << c.selector << ": " << describe(e.error);
    EXPECT_EQ(release_text(msrv::lowest(e.value)), c.lowest) << c.selector;
  }
}

TEST(Msrv, ReadsTheRustVersionAsCargoWritesIt) {
  struct {
    const char* text;
    const char* want;  // null: not a rust-version
  } cases[] = {
      {"1.63", "1.63.0"},        {"1.63.0", "1.63.0"}, {"1.63.2", "1.63.2"}, {"1", "1.0.0"},
      {"1.065535", "1.65535.0"}, {"", nullptr},        {"2.0", nullptr},     {"1.x", nullptr},
      {"1.63.0.0", nullptr},     {"1..2", nullptr},    {"1.", nullptr},      {"1.65536", nullptr},
      {"1.63-beta", nullptr},
  };
  for (const auto& c : cases) {
    const Option<msrv::Number> got = msrv::parse_rust_version(c.text);
    EXPECT_EQ(got.has ? release_text(got.value) : "none", c.want ? c.want : "none") << c.text;
  }
}

TEST(Msrv, AttributeOnlyAboveTheRustVersion) {
  struct {
    const char* selector;
    const char* rust_version;  // null: unset
    const char* want;
  } cases[] = {
      {"since(1.82)", "1.63", "# [ clippy :: msrv = \"1.82\" ]"},
      {"since(1.82.1)", "1.63.0", "# [ clippy :: msrv = \"1.82.1\" ]"},
      {"since(1.82)", "1.82", ""},
      {"since(1.82)", "1.82.1", ""},
      {"since(1.82.1)", "1.82", "# [ clippy :: msrv = \"1.82.1\" ]"},
      {"stable", "1.63", ""},
      {"since(1.82)", "", ""},
      {"since(1.82)", nullptr, ""},
      {"since(1.82)", "1.82-beta", ""},
      // Nothing older than 1.63 builds toolgate: a bound up to it is none.
      {"since(1.63)", "1.56", ""},
      {"since(1.63.1)", "1.56", "# [ clippy :: msrv = \"1.63.1\" ]"},
      {"stable(1.63)", "1.56", ""},
  };
  for (const auto& c : cases) {
    set_env("CARGO_PKG_RUST_VERSION", c.rust_version);
    Arena arena;
    Result<Expr> e = expand::parse_selector(arena, read(arena, c.selector));
    ASSERT_TRUE(e.ok) << c.selector;
    const TokenStream attr = msrv::attribute(arena, e.value, Vec<Expr>{});
    EXPECT_EQ(print(attr), c.want) << c.selector << " " << (c.rust_version ? c.rust_version : "-");
    // Every token at the call site; print shows the `::` joint.
    for (const TokenTree& t : attr.entries) {
      EXPECT_EQ(t.span, kCallSite);
      for (const TokenTree& inner : t.stream.entries) EXPECT_EQ(inner.span, kCallSite);
    }
  }
  set_env("CARGO_PKG_RUST_VERSION", nullptr);
}

// Code that an arm of select! holds is there where its selector holds and
// none before it does.
TEST(Msrv, AttributeOfAnArmAfterOthers) {
  set_env("CARGO_PKG_RUST_VERSION", "1.63");
  struct {
    const char* selector;
    const char* passed;
    const char* want;
  } cases[] = {
      {"all()", "before(1.82)", "# [ clippy :: msrv = \"1.82\" ]"},
      {"all()", "before(1.62)", ""},
      {"since(1.70)", "before(1.82)", "# [ clippy :: msrv = \"1.82\" ]"},
      {"since(1.82)", "since(1.90)", "# [ clippy :: msrv = \"1.82\" ]"},
      {"since(1.82)", "nightly", "# [ clippy :: msrv = \"1.82\" ]"},
      {"all()", "stable", ""},
  };
  for (const auto& c : cases) {
    Arena arena;
    Result<Expr> e = expand::parse_selector(arena, read(arena, c.selector));
    Result<Expr> p = expand::parse_selector(arena, read(arena, c.passed));
    ASSERT_TRUE(e.ok && p.ok) << c.selector;
    Vec<Expr> passed{};
    passed.push(arena, p.value);
    EXPECT_EQ(print(msrv::attribute(arena, e.value, passed)), c.want)
        << c.selector << " after " << c.passed;
  }
  set_env("CARGO_PKG_RUST_VERSION", nullptr);
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
