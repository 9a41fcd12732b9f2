// The selector parser: every form it accepts, every message with its span,
// what it leaves in the cursor, and its nesting limit.
#include <string>

#include "common.h"
#include "date.h"
#include "expr.h"
#include "iter.h"
#include "lib.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Span;

const std::string kKeywordMsg =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
const std::string kReleaseMsg = "expected rustc release number, like 1.31";
const std::string kDateMsg = std::string("expected nightly date, like ") + kPinnedDate;
const std::string kBoundMsg =
    std::string("expected rustc release number like 1.31, or nightly date like ") + kPinnedDate;
const std::string kDepthMsg =
    "selector nested too deeply: at most 64 levels of `not`, `any` and `all`";

// The patch is written just when the parser saw one, so `1.34` and `1.34.0` stay distinct in the
// comparisons.
std::string show(const Release& r) {
  return "1." + std::to_string(r.minor) + (r.patch.has ? "." + std::to_string(r.patch.value) : "");
}

// A bound holds either a release or a date, and `kind` says which field may be read.
std::string show(const Bound& b) {
  return b.kind == Bound::Kind::Stable ? show(b.release) : date_text(b.date);
}

// The parsed tree written back as a selector.
std::string show(const Expr& e) {
  // Joins the operands with a comma and a space and calls `show` again for each one, so nested
  // lists come out in one canonical form. No operands give `any()` or `all()`.
  auto list = [](const char* kw, const Vec<Expr>& operands) {
    std::string out = std::string(kw) + "(";
    for (uint32_t i = 0; i < operands.len; ++i) out += (i ? ", " : "") + show(operands.data[i]);
    return out + ")";
  };
  switch (e.kind) {
    case Expr::Kind::Stable:
      return "stable";
    case Expr::Kind::Beta:
      return "beta";
    case Expr::Kind::Nightly:
      return "nightly";
    case Expr::Kind::NightlyDate:
      return "nightly(" + date_text(e.date) + ")";
    case Expr::Kind::Since:
      return "since(" + show(e.bound) + ")";
    case Expr::Kind::Before:
      return "before(" + show(e.bound) + ")";
    case Expr::Kind::StableRelease:
      return "stable(" + show(e.release) + ")";
    case Expr::Kind::Not:
      // `not` keeps its single operand in the same vector that `any` and `all` use, so index 0
      // relies on the parser having put one there.
      return "not(" + show(e.operands.data[0]) + ")";
    case Expr::Kind::Any:
      return list("any", e.operands);
    case Expr::Kind::All:
      return list("all", e.operands);
  }
  return "?";
}

// A row checks the tree and also where the parser stopped. The tree is written back canonically,
// so `stable(1.34,)` and a selector inside invisible groups both come out as plain `stable(1.34)`
// or the like, with no trace of the comma or the group.
TEST(ExprParse, Accepts) {
  struct {
    const char* text;
    const char* want;
    const char* rest;
  } cases[] = {
      {"stable", "stable", ""},
      {"beta", "beta", ""},
      {"nightly", "nightly", ""},
      {"stable(1.34)", "stable(1.34)", ""},
      {"stable(1.34.2)", "stable(1.34.2)", ""},
      {"stable(1.34,)", "stable(1.34)", ""},
      {"nightly(2019-01-01)", "nightly(2019-01-01)", ""},
      {"nightly(2019-01-01,)", "nightly(2019-01-01)", ""},
      {"since(1.34)", "since(1.34)", ""},
      {"since(1.34.1)", "since(1.34.1)", ""},
      {"since(2019-01-01)", "since(2019-01-01)", ""},
      {"before(1.34,)", "before(1.34)", ""},
      {"before(2019-01-01)", "before(2019-01-01)", ""},
      {"not(stable)", "not(stable)", ""},
      {"not(stable,)", "not(stable)", ""},
      {"not(not(not(stable)))", "not(not(not(stable)))", ""},
      {"any()", "any()", ""},
      {"all()", "all()", ""},
      {"any(stable,)", "any(stable)", ""},
      {"any(stable, beta)", "any(stable, beta)", ""},
      {"all(since(1.31), before(1.34))", "all(since(1.31), before(1.34))", ""},
      {"all(not(beta), any(nightly(2019-01-01), stable(1.2.3)),)",
       "all(not(beta), any(nightly(2019-01-01), stable(1.2.3)))", ""},
      // What follows the selector is left for the caller.
      {"stable[1.34]", "stable", "[ 1.34 ]"},
      {"stable 1.34", "stable", "1.34"},
      {"stable, inline", "stable", ", inline"},
      {"beta(1.2)", "beta", "( 1.2 )"},
      {"nightly{2019-01-01}", "nightly", "{ 2019 - 01 - 01 }"},
      {"since(1.34) x", "since(1.34)", "x"},
      // Invisible groups read as if they were not there.
      {"\xC2\xAB since(1.34) \xC2\xBB", "since(1.34)", ""},
      {"since \xC2\xAB (1.34) \xC2\xBB", "since(1.34)", ""},
      {"since(\xC2\xAB 1.34 \xC2\xBB)", "since(1.34)", ""},
      {"stable(1.34 \xC2\xAB , \xC2\xBB)", "stable(1.34)", ""},
      {"\xC2\xAB \xC2\xAB not \xC2\xBB \xC2\xBB (stable)", "not(stable)", ""},
      {"any(\xC2\xAB stable, beta \xC2\xBB)", "any(stable, beta)", ""},
      {"any(stable \xC2\xAB , \xC2\xBB beta)", "any(stable, beta)", ""},
      {"\xC2\xAB stable \xC2\xBB (1.34)", "stable(1.34)", ""},
  };
  for (const auto& c : cases) {
    Arena arena;
    IterImpl iter(arena, read(arena, c.text));
    Result<Expr> e = expr::parse(iter);
    ASSERT_TRUE(e.ok) << c.text << ": " << describe(e.error);
    EXPECT_EQ(show(e.value), c.want) << c.text;
    // Draining comes after parsing and yields what the parser left. That is how `stable 1.34`
    // shows that a token which is no parenthesis after the keyword is not consumed.
    EXPECT_EQ(print(iter.drain()), c.rest) << c.text;
  }
}

// Names a token of the input by its text and by which of its occurrences is meant: in
// `stable(2019-01-01)` the range ends at the second `01`. An empty text stands for the call site,
// and a null one, used for `end`, for the same place as `begin`.
struct Fault {
  const char* text;
  int occurrence;  // 1 for the first token with that text
};

// Where a group is empty, the place depends on what was wanted: `stable()` and `since()` point at
// the parenthesis, but `not()` looks for a selector, finds the input at its end and reports the
// call site. A wrong value of several tokens is covered as a whole, as in `before(x y)` from `x`
// to `y`.
TEST(ExprParse, Rejects) {
  const Fault call_site{"", 0};
  struct {
    const char* text;
    const std::string msg;
    Fault begin;
    Fault end;  // same as begin when its text is null
  } cases[] = {
      {"", kKeywordMsg, call_site, {}},
      {"1.34", kKeywordMsg, {"1.34", 1}, {}},
      {"(stable)", kKeywordMsg, {"(", 1}, {}},
      {",", kKeywordMsg, {",", 1}, {}},
      {"Stable", kKeywordMsg, {"Stable", 1}, {}},
      {"STABLE", kKeywordMsg, {"STABLE", 1}, {}},
      {"stabl", kKeywordMsg, {"stabl", 1}, {}},
      {"r#stable", kKeywordMsg, {"r#stable", 1}, {}},
      {"cfg", kKeywordMsg, {"cfg", 1}, {}},
      {"\xC2\xAB \xC2\xBB", kKeywordMsg, call_site, {}},
      {"stable(1.34,,)", "unexpected token", {",", 2}, {}},
      {"stable(1.34 1.35)", "unexpected token", {"1.35", 1}, {}},
      {"stable()", kReleaseMsg, {"(", 1}, {}},
      {"stable(1.34.x)", kReleaseMsg, {"1.34", 1}, {"x", 1}},
      {"stable(2019-01-01)", kReleaseMsg, {"2019", 1}, {"01", 2}},
      {"nightly()", kDateMsg, {"(", 1}, {}},
      {"nightly(1.34)", kDateMsg, {"1.34", 1}, {}},
      {"nightly(2019-01-01 x)", "unexpected token", {"x", 1}, {}},
      {"since", "expected `(` after `since`", {"since", 1}, {}},
      {"before", "expected `(` after `before`", {"before", 1}, {}},
      {"not", "expected `(` after `not`", {"not", 1}, {}},
      {"any", "expected `(` after `any`", {"any", 1}, {}},
      {"all", "expected `(` after `all`", {"all", 1}, {}},
      {"since 1.34", "expected `(`", {"1.34", 1}, {}},
      {"since[1.34]", "expected `(`", {"[", 1}, {}},
      {"since{1.34}", "expected `(`", {"{", 1}, {}},
      {"any[stable]", "expected `(`", {"[", 1}, {}},
      {"since()", kBoundMsg, {"(", 1}, {}},
      {"since(stable)", kBoundMsg, {"stable", 1}, {}},
      {"before(x y)", kBoundMsg, {"x", 1}, {"y", 1}},
      {"since(1)", kDateMsg, {"1", 1}, {}},
      {"since(1.34, x)", "unexpected token", {"x", 1}, {}},
      {"before(2019-01-01,,)", "unexpected token", {",", 2}, {}},
      {"not()", kKeywordMsg, call_site, {}},
      {"not(stable, beta)", "unexpected token", {"beta", 1}, {}},
      {"not(stable,,)", "unexpected token", {",", 2}, {}},
      {"not(1)", kKeywordMsg, {"1", 1}, {}},
      {"any(,stable)", kKeywordMsg, {",", 1}, {}},
      {"any(stable,,beta)", kKeywordMsg, {",", 2}, {}},
      {"any(stable beta)", "expected `,`", {"beta", 1}, {}},
      {"any(stable; beta)", "expected `,`", {";", 1}, {}},
      {"any(stable, foo)", kKeywordMsg, {"foo", 1}, {}},
      {"all(stable, since)", "expected `(` after `since`", {"since", 1}, {}},
      {"all(any(not(since(x))))", kBoundMsg, {"x", 1}, {}},
      {"any(since \xC2\xAB \xC2\xBB)", "expected `(` after `since`", {"since", 1}, {}},
  };
  for (const auto& c : cases) {
    Arena arena;
    Source src(c.text);
    auto at = [&](const Fault& f) {
      // The null test comes first because an omitted `Fault` has a null text, which must not be
      // dereferenced.
      return f.text && *f.text ? src.span(f.text, f.occurrence) : kCallSite;
    };
    IterImpl iter(arena, src.stream());
    Result<Expr> e = expr::parse(iter);
    EXPECT_TRUE(fails_with(e, c.msg, at(c.begin), c.end.text ? at(c.end) : at(c.begin))) << c.text;
  }
}

TEST(ExprParse, KeywordMessageIs83Characters) { EXPECT_EQ(kKeywordMsg.size(), 83u); }

// `nested("not", 2)` gives `not(not(stable))`: one level for each keyword, with the innermost
// `stable` not counted.
std::string nested(const char* keyword, int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += std::string(keyword) + "(";
  s += "stable";
  for (int i = 0; i < levels; ++i) s += ")";
  return s;
}

TEST(ExprParse, NestsUpToTheLimit) {
  // The depths 64 and 65 below are written out, so a changed limit stops the test here instead of
  // failing in a puzzling way further on.
  ASSERT_EQ(expr::kMaxDepth, 64);
  Arena arena;
  for (const char* kw : {"not", "any", "all"}) {
    Source ok(nested(kw, 64));
    IterImpl iter(arena, ok.stream());
    Result<Expr> e = expr::parse(iter);
    ASSERT_TRUE(e.ok) << kw << ": " << describe(e.error);
    EXPECT_TRUE(e.value.eval(TOOLGATE)) << kw;  // an even number of `not`s

    // One level more than allowed. The error belongs to the 65th keyword, the first one that goes
    // too deep, and not to the outermost or to the `stable` inside.
    Source deep(nested(kw, 65));
    IterImpl too(arena, deep.stream());
    Result<Expr> f = expr::parse(too);
    EXPECT_TRUE(fails_with(f, kDepthMsg, deep.span(kw, 65))) << kw;
  }
  // Every kind of level counts, and only those.
  std::string mixed;
  // Cycles through the three keywords. `beta` in each `any` is a sibling, not a level: if operands
  // were counted, the error would come at an earlier keyword than the 65th.
  for (int i = 0; i < 65; ++i) mixed += i % 3 == 0 ? "not(" : i % 3 == 1 ? "any(beta, " : "all(";
  mixed += "stable";
  for (int i = 0; i < 65; ++i) mixed += ")";
  Source src(mixed);
  IterImpl iter(arena, src.stream());
  Result<Expr> f = expr::parse(iter);
  // Level 65 is `any` (64 % 3 == 1), its 22nd occurrence.
  EXPECT_TRUE(fails_with(f, kDepthMsg, src.span("any", 22)));
}

TEST(ExprParse, HundredThousandLevelsFailWithoutCrashing) {
  for (const char* kw : {"not", "any", "all"}) {
    Arena arena;
    // Deep enough that a parser which recursed all the way down would risk running out of stack,
    // so the limit has to be checked on the way in, before the next level is opened.
    Deep deep(kw, 100000);
    IterImpl iter(arena, deep.stream(arena));
    Result<Expr> e = expr::parse(iter);
    // The keyword of level 65 (k = 64): span 2k + 1.
    EXPECT_TRUE(fails_with(e, kDepthMsg, Span(129))) << kw;
    // It stopped where the limit is, not at the bottom.
    EXPECT_LE(deep.deepest(), 65u) << kw;
  }
  // Through the entry points, which render it.
  Arena arena;
  Deep via_cfg("not", 100000);
  // The same span as above, 2 * 64 + 1 = 129, now on every token of the rendered error, because
  // the fault is a single keyword.
  EXPECT_EQ(print(lib::cfg(arena, via_cfg.stream(arena)), PrintOptions{true}),
            "compile_error@129 !@129 {@129 \"" + kDepthMsg + "\"@129 }");
  // The attribute adds its own `not` level at the call site, so the user's
  // 64th `not` (k = 63) is the one too many.
  Deep via_attr("not", 100000);
  Source item("fn f() {}");
  // With the level that the attribute adds, the user's `not` at k = 63 is level 65, and its span
  // is 2 * 63 + 1 = 127. The item is missing from the output, as with other failures.
  EXPECT_EQ(print(lib::not_(arena, via_attr.stream(arena), item.stream()), PrintOptions{true}),
            "compile_error@127 !@127 {@127 \"" + kDepthMsg + "\"@127 }");
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
