// Release numbers, nightly dates and bounds read from the tokens of their
// parenthesised argument, and the text form of dates.
#include <optional>
#include <string>
#include <utility>

#include "bound.h"
#include "common.h"
#include "date.h"
#include "iter.h"
#include "release.h"

namespace toolgate {
namespace testkit {
namespace {

using proc_macro::Span;
using proc_macro::TokenTree;

const std::string kReleaseMsg = "expected rustc release number, like 1.31";
const std::string kDateMsg = std::string("expected nightly date, like ") + kPinnedDate;
const std::string kBoundMsg =
    std::string("expected rustc release number like 1.31, or nightly date like ") + kPinnedDate;

// The argument as the selector parser hands it over: the group, and a cursor
// over its contents.
struct Arg {
  // Members are initialised in the order declared, and each needs those before it: `group` refers
  // to a tree held by `src`, and `iter` takes the arena and the group's stream. The added `(` is
  // the first in the text, so `src.group("(")` finds it even when `inner` has parentheses of its
  // own.
  explicit Arg(const std::string& inner) : src("(" + inner + ")"), group(src.group("(")) {}
  Arena arena;
  Source src;
  const TokenTree& group;
  IterImpl iter{arena, group.stream};

  // Errors of these readers cover everything between the parentheses.
  std::pair<Span, Span> range() const {
    // Looks at the group, not the cursor, so the answer is the same after a parser has consumed
    // tokens. An empty argument has no token to point at, and the group's own span stands in for
    // both ends.
    const auto& trees = group.stream.entries;
    if (trees.len == 0) return {group.span, group.span};
    return {trees.data[0].span, trees.data[trees.len - 1].span};
  }
  std::string rest() { return print(iter.drain()); }
};

TEST(Release, Reads) {
  // `1.34.2` arrives as `1.34`, `.`, `2`, so the patch is a token of its own. Minor and patch may
  // have leading zeros, `1.034` being 34, and go up to 65535. Reading stops after the number and
  // leaves `, x` for the caller.
  struct {
    const char* text;
    uint16_t minor;
    std::optional<uint16_t> patch;
    const char* rest;
  } cases[] = {
      {"1.34", 34, std::nullopt, ""},   {"1.34.2", 34, 2, ""},
      {"1.0", 0, std::nullopt, ""},     {"1.65535", 65535, std::nullopt, ""},
      {"1.034", 34, std::nullopt, ""},  {"1.34.02", 34, 2, ""},
      {"1.34.65535", 34, 65535, ""},    {"1.34, x", 34, std::nullopt, ", x"},
      {"1.34.2 , 1.5", 34, 2, ", 1.5"}, {"\xC2\xAB 1.34 \xC2\xBB . 2", 34, 2, ""},
  };
  for (const auto& c : cases) {
    Arg arg(c.text);
    Result<Release> r = release::parse(arg.group, arg.iter);
    ASSERT_TRUE(r.ok) << c.text << ": " << describe(r.error);
    EXPECT_EQ(r.value.minor, c.minor) << c.text;
    EXPECT_EQ(std_optional(r.value.patch), c.patch) << c.text;
    EXPECT_EQ(arg.rest(), c.rest) << c.text;
  }
}

TEST(Release, FailsOverTheWholeArgument) {
  for (const char* text :
       {"2.0",      "1",      "01.34",   "1.",       "1.3_4",    "1.34f64",  "1.34e1",
        "\"1.34\"", "1.34.x", "1.34.",   "1.34.2.5", "",         "1.65536",  "1.34.65536",
        "1.-1",     "x",      "1.34.-2", "-1.34",    "1.34u8.2", "1.34.2u8", "1. 34"}) {
    Arg arg(text);
    Result<Release> r = release::parse(arg.group, arg.iter);
    auto [begin, end] = arg.range();
    EXPECT_TRUE(fails_with(r, kReleaseMsg, begin, end)) << text;
  }
  Arg bare("1.x");
  // `try_parse` gets no group, and its failure is an empty option without message or span.
  EXPECT_FALSE(release::try_parse(bare.iter).has);
}

TEST(Date, Reads) {
  // Ranges are checked one field at a time, not against a calendar: month 0, day 0 and 31 February
  // all read. The highest year is 2999, since 3000 fails below.
  struct {
    const char* text;
    Date want;
    const char* rest;
  } cases[] = {
      {"2019-01-01", {2019, 1, 1}, ""},
      {"2999-12-31", {2999, 12, 31}, ""},
      {"2019-00-00", {2019, 0, 0}, ""},
      {"0-1-1", {0, 1, 1}, ""},
      {"2019-02-31", {2019, 2, 31}, ""},
      {"02019-1-1", {2019, 1, 1}, ""},
      {"00000000000000000000002019-012-031", {2019, 12, 31}, ""},
      {"2019-01-01, x", {2019, 1, 1}, ", x"},
      {"2019-\xC2\xAB 01-01 \xC2\xBB", {2019, 1, 1}, ""},
  };
  for (const auto& c : cases) {
    Arg arg(c.text);
    Result<Date> r = date::parse(arg.group, arg.iter);
    ASSERT_TRUE(r.ok) << c.text << ": " << describe(r.error);
    EXPECT_EQ(date_text(r.value), date_text(c.want)) << c.text;
    EXPECT_EQ(arg.rest(), c.rest) << c.text;
  }
}

TEST(Date, FailsOverTheWholeArgument) {
  // Limits must be applied before narrowing: month 257 cut to 8 bits would be 1 and pass.
  for (const char* text :
       {"2019-01", "2019/01/01", "2019-01-01u8", "\"2019-01-01\"", "2019--01-01", "3000-01-01",
        "2019-13-01", "2019-12-32", "", "2019", "x-1-1", "2019-1.0-1", "2019-01-1e1",
        // Past 64 bits, and a year that would wrap to a small one in 16.
        "18446744073709551616-1-1", "65537-1-1", "2019-257-1", "2019-1-288", "+2019-1-1",
        "2019-0x1-1", "2019-1_0-1"}) {
    Arg arg(text);
    Result<Date> r = date::parse(arg.group, arg.iter);
    auto [begin, end] = arg.range();
    EXPECT_TRUE(fails_with(r, kDateMsg, begin, end)) << text;
  }
}

TEST(Date, TextForm) {
  // Fields are padded to 4, 2 and 2 digits but not cut or checked, so larger numbers print in
  // full.
  struct {
    Date date;
    const char* text;
  } cases[] = {
      {{2020, 2, 25}, "2020-02-25"},        {{999, 1, 5}, "0999-01-05"},
      {{2019, 0, 0}, "2019-00-00"},         {{0, 0, 0}, "0000-00-00"},
      {{65535, 255, 255}, "65535-255-255"}, {{12345, 10, 31}, "12345-10-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(date_text(c.date), c.text);
}

TEST(Bound, ChoosesByTheFirstLiteral) {
  Arg rel("1.34.1");
  Result<Bound> r = bound::parse(rel.group, rel.iter);
  ASSERT_TRUE(r.ok) << describe(r.error);
  ASSERT_EQ(r.value.kind, Bound::Kind::Stable);
  EXPECT_EQ(r.value.release.minor, 34);
  EXPECT_EQ(std_optional(r.value.release.patch), std::optional<uint16_t>(1));

  Arg night("2019-01-01,");
  Result<Bound> n = bound::parse(night.group, night.iter);
  ASSERT_TRUE(n.ok) << describe(n.error);
  ASSERT_EQ(n.value.kind, Bound::Kind::Nightly);
  EXPECT_EQ(date_text(n.value.date), "2019-01-01");
  EXPECT_EQ(night.rest(), ",");

  Arg hidden("\xC2\xAB 1.34 \xC2\xBB");
  Result<Bound> h = bound::parse(hidden.group, hidden.iter);
  ASSERT_TRUE(h.ok) << describe(h.error);
  EXPECT_EQ(h.value.kind, Bound::Kind::Stable);
}

TEST(Bound, FailsWithTheMessageOfTheChosenReader) {
  // A number with a dot selects the release reader and one without selects the date reader, so
  // `2019.01` gets the release message and `9e9` the date one. Where the first token is no number,
  // as in `"1.34"`, `-1` or `(1.34)`, neither is chosen and the message names both forms.
  struct {
    const char* text;
    const std::string& msg;
  } cases[] = {
      {"1", kDateMsg},       {"2019-01", kDateMsg},   {"2019.01", kReleaseMsg},
      {"0.5", kReleaseMsg},  {"1.34x", kReleaseMsg},  {"9e9", kDateMsg},
      {"x", kBoundMsg},      {"\"1.34\"", kBoundMsg}, {"-1", kBoundMsg},
      {"", kBoundMsg},       {"'1'", kBoundMsg},      {"(1.34)", kBoundMsg},
      {"stable", kBoundMsg}, {"b\"1\"", kBoundMsg},
  };
  for (const auto& c : cases) {
    Arg arg(c.text);
    Result<Bound> r = bound::parse(arg.group, arg.iter);
    auto [begin, end] = arg.range();
    EXPECT_TRUE(fails_with(r, c.msg, begin, end)) << c.text;
  }
}

TEST(Bound, ErrorSpansCoverTheArgumentExactly) {
  // Spelled out once, so the tables above do not rest on `range` alone.
  Arg arg("1.34 . x");
  Result<Bound> r = bound::parse(arg.group, arg.iter);
  // `1.34` alone would read, but the dot promises a patch and `x` is none; the span still starts
  // at `1.34`, not at the faulty token.
  EXPECT_TRUE(fails_with(r, kReleaseMsg, arg.src.span("1.34"), arg.src.span("x")));
  Arg empty("");
  Result<Bound> e = bound::parse(empty.group, empty.iter);
  EXPECT_TRUE(fails_with(e, kBoundMsg, empty.src.span("(")));
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
