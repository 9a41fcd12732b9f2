// Version order and selector evaluation, over the build's compiler and over
// compilers of every other channel.
#include <string>

#include "bound.h"
#include "common.h"
#include "expr.h"
#include "iter.h"
#include "version.h"

namespace toolgate {
namespace testkit {
namespace {

// Checks version comparison at two levels. The first tests compare dates, channels and
// version-to-bound pairs directly through cmp, equality and partial_cmp. The later ones go through
// eval, which parses a selector's text and evaluates the result against one version, with
// expect_all running a table of selectors over that version. The small builders below supply
// versions of each channel, so the tables are not limited to the channel of the compiler that runs
// the build.
constexpr Date kD20190101{2019, 1, 1};

// The major number 1 is implied: stable(34, 2) is 1.34.2. The builders for the other channels fix
// the patch at 0.
Version stable(uint16_t minor, uint16_t patch) { return Version{Channel::Stable(), minor, patch}; }
Version beta(uint16_t minor) { return Version{Channel::Beta(), minor, 0}; }
Version nightly(uint16_t minor, Date date) { return Version{Channel::Nightly(date), minor, 0}; }
Version dev(uint16_t minor) { return Version{Channel::Dev(), minor, 0}; }

// Leaves the patch empty rather than 0. Ordering treats the two alike, but the selector
// stable(1.34) also accepts 1.34.2, so the difference must survive in the bound.
Bound release(uint16_t minor) { return Bound::Stable(Release{minor, Option<uint16_t>{}}); }
Bound release(uint16_t minor, uint16_t patch) { return Bound::Stable(Release{minor, some(patch)}); }

// Pins the constant that the tables below rely on: with another minor or patch, rows such as
// stable(1.78.0) or before(1.78.1) would no longer hold.
TEST(Version, ToolgateIsStable1780) {
  EXPECT_EQ(TOOLGATE.channel, Channel::Stable());
  EXPECT_EQ(TOOLGATE.minor, 78);
  EXPECT_EQ(TOOLGATE.patch, 0);
}

// Each unequal pair is settled by a different field. 2019-02-01 is above 2019-01-31 although its
// day is smaller, so a later field must not outweigh an earlier one.
TEST(Version, DatesOrderByYearThenMonthThenDay) {
  EXPECT_EQ(cmp(Date{2018, 12, 31}, kD20190101), Ordering::Less);
  EXPECT_EQ(cmp(Date{2019, 2, 1}, Date{2019, 1, 31}), Ordering::Greater);
  EXPECT_EQ(cmp(Date{2019, 1, 2}, kD20190101), Ordering::Greater);
  EXPECT_EQ(cmp(kD20190101, kD20190101), Ordering::Equal);
  EXPECT_TRUE(kD20190101 == (Date{2019, 1, 1}));
  EXPECT_FALSE(kD20190101 == (Date{2019, 1, 2}));
}

// The all-zero date guards against comparing dates alone: a nightly carrying it must still differ
// from stable and dev, which have no date.
TEST(Version, ChannelsEqualByVariantAndNightlyDate) {
  EXPECT_EQ(Channel::Dev(), Channel::Dev());
  EXPECT_EQ(Channel::Nightly(kD20190101), Channel::Nightly(kD20190101));
  EXPECT_NE(Channel::Nightly(kD20190101), Channel::Nightly(Date{2019, 1, 2}));
  EXPECT_NE(Channel::Stable(), Channel::Beta());
  EXPECT_NE(Channel::Nightly(Date{0, 0, 0}), Channel::Stable());
  EXPECT_NE(Channel::Dev(), Channel::Nightly(Date{0, 0, 0}));
}

// The kind of bound decides what is compared. A release bound looks at minor and patch whatever
// the channel, so beta 1.78.0 equals 1.78. A nightly bound looks at the channel first, with stable
// and beta below and dev above, and at the date only for a nightly version.
TEST(Version, PartialCmpAgainstBounds) {
  struct {
    Version version;
    Bound bound;
    Ordering want;
    const char* what;
  } cases[] = {
      {TOOLGATE, release(78), Ordering::Equal, "1.78.0 vs 1.78"},
      {TOOLGATE, release(78, 0), Ordering::Equal, "1.78.0 vs 1.78.0"},
      {TOOLGATE, release(78, 1), Ordering::Less, "1.78.0 vs 1.78.1"},
      {TOOLGATE, release(77, 9), Ordering::Greater, "1.78.0 vs 1.77.9"},
      {TOOLGATE, release(79), Ordering::Less, "1.78.0 vs 1.79"},
      {stable(78, 2), release(78), Ordering::Greater, "missing patch reads as 0"},
      {stable(7, 0), release(65535), Ordering::Less, "minor compared as a number"},
      {stable(65535, 65535), release(65535, 65535), Ordering::Equal, "largest"},
      {TOOLGATE, Bound::Nightly(Date{0, 0, 0}), Ordering::Less, "stable below every nightly"},
      {beta(78), Bound::Nightly(Date{0, 0, 0}), Ordering::Less, "beta below every nightly"},
      {dev(0), Bound::Nightly(Date{65535, 255, 255}), Ordering::Greater, "dev above every nightly"},
      {nightly(78, kD20190101), Bound::Nightly(kD20190101), Ordering::Equal, "same night"},
      {nightly(78, kD20190101), Bound::Nightly(Date{2019, 1, 2}), Ordering::Less, "next day"},
      {nightly(78, kD20190101), Bound::Nightly(Date{2018, 12, 31}), Ordering::Greater, "year"},
      {nightly(78, kD20190101), release(78), Ordering::Equal, "nightly by its numbers"},
      {beta(78), release(78), Ordering::Equal, "beta by its numbers"},
      {dev(78), release(78), Ordering::Equal, "dev by its numbers"},
      {dev(78), release(78, 1), Ordering::Less, "dev by its numbers, below"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(partial_cmp(c.version, c.bound), c.want) << c.what;
  }
}

// Selectors are written as text and parsed, so that a table reads like the
// selectors a user writes; the parser has its own tests.
bool eval(const char* selector, Version version) {
  // Declared first, so it is destroyed last: the iterator and the parsed expression are built and
  // evaluated while it is alive.
  Arena arena;
  IterImpl iter(arena, read(arena, selector));
  Result<Expr> expr = expr::parse(iter);
  // ADD_FAILURE records the error and lets the test go on, so one selector that does not parse
  // fails the test without hiding the remaining rows. The false returned is only a filler, and a
  // row that wants false still fails through the recorded error.
  if (!expr.ok) {
    ADD_FAILURE() << selector << ": " << describe(expr.error);
    return false;
  }
  return expr.value.eval(version);
}

struct EvalCase {
  const char* selector;
  bool want;
};

// The name is used only in the failure message, since one selector appears in the tables of
// several versions.
void expect_all(Version version, const char* name, std::initializer_list<EvalCase> cases) {
  for (const EvalCase& c : cases) {
    EXPECT_EQ(eval(c.selector, version), c.want) << c.selector << " on " << name;
  }
}

// Covers the edges of each form. An empty any() is false and an empty all() is true. since
// includes its bound and before excludes it, so at 1.78.0 since(1.78) holds and before(1.78) does
// not. In all(since(1.31), before(1.34)) the first part holds, but 78 is not below 34, so the
// whole is false.
TEST(Eval, OnToolgateStable1780) {
  expect_all(TOOLGATE, "TOOLGATE",
             {
                 {"stable", true},
                 {"beta", false},
                 {"nightly", false},
                 {"nightly(2024-01-01)", false},
                 {"stable(1.78)", true},
                 {"stable(1.78.0)", true},
                 {"stable(1.78.1)", false},
                 {"stable(1.77)", false},
                 {"stable(1.79)", false},
                 {"since(1.78)", true},
                 {"since(1.78.0)", true},
                 {"since(1.78.1)", false},
                 {"since(1.34)", true},
                 {"before(1.79)", true},
                 {"before(1.78)", false},
                 {"before(1.78.1)", true},
                 {"since(2019-01-01)", false},
                 {"before(2019-01-01)", true},
                 {"since(0-0-0)", false},
                 {"not(stable)", false},
                 {"not(nightly)", true},
                 {"any()", false},
                 {"all()", true},
                 {"not(any())", true},
                 {"any(stable, beta)", true},
                 {"any(beta, stable)", true},
                 {"any(beta, nightly)", false},
                 {"all(since(1.31), before(1.34))", false},
                 {"all(since(1.31), before(1.79))", true},
                 {"all(stable, not(all(beta, any())))", true},
             });
}

// stable(1.79) needs the channel as well as the number, so a beta of 1.79 fails it, while
// since(1.79) looks at the number alone and holds.
TEST(Eval, OnBeta1790) {
  expect_all(beta(79), "beta 1.79.0",
             {
                 {"beta", true},
                 {"stable", false},
                 {"nightly", false},
                 {"stable(1.79)", false},
                 {"since(1.79)", true},
                 {"before(1.79)", false},
                 {"since(2019-01-01)", false},
                 {"before(2019-01-01)", true},
             });
}

// A nightly answers to both kinds of bound: since(1.80) by its number and since(2024-05-01) by its
// date. nightly with a date wants that exact day, so the days on either side fail.
TEST(Eval, OnNightly1800Dated20240501) {
  expect_all(nightly(80, Date{2024, 5, 1}), "nightly 1.80.0 2024-05-01",
             {
                 {"nightly", true},
                 {"stable", false},
                 {"beta", false},
                 {"nightly(2024-05-01)", true},
                 {"nightly(2024-05-02)", false},
                 {"nightly(2024-04-30)", false},
                 {"since(2024-05-01)", true},
                 {"since(2024-05-02)", false},
                 {"before(2024-05-02)", true},
                 {"before(2024-05-01)", false},
                 {"since(1.80)", true},
                 {"since(1.80.1)", false},
                 {"stable(1.80)", false},
             });
}

// Dev satisfies plain nightly but no particular dated one, and it lies after every date, so
// since(2099-12-31) holds.
TEST(Eval, OnDev1810) {
  expect_all(dev(81), "dev 1.81.0",
             {
                 {"nightly", true},
                 {"nightly(2024-05-01)", false},
                 {"since(2099-12-31)", true},
                 {"before(2000-01-01)", false},
                 {"stable", false},
                 {"beta", false},
                 {"stable(1.81)", false},
                 {"since(1.81)", true},
                 {"before(1.81)", false},
             });
}

TEST(Eval, OnStable1342ExactReleases) {
  expect_all(stable(34, 2), "stable 1.34.2",
             {
                 {"stable(1.34)", true},
                 {"stable(1.34.2)", true},
                 {"stable(1.34.1)", false},
                 {"stable(1.35)", false},
                 {"since(1.34.2)", true},
                 {"since(1.34.3)", false},
                 {"before(1.34.3)", true},
             });
}

// Exactly one of the two must hold for each pair, including pairs that compare equal, such as
// 1.78.0 with 1.78 or the nightly with its own date. A selector that did not parse would give
// false on both sides and fail here too.
TEST(Eval, BeforeIsTheNegationOfSince) {
  const Version versions[] = {TOOLGATE, stable(34, 2), beta(79), nightly(80, Date{2024, 5, 1}),
                              dev(81)};
  const char* bounds[] = {"1.34", "1.78",       "1.78.0",     "1.78.1",
                          "1.80", "2019-01-01", "2024-05-01", "2024-05-02"};
  for (const Version& v : versions) {
    for (const char* b : bounds) {
      std::string since = std::string("since(") + b + ")";
      std::string before = std::string("before(") + b + ")";
      EXPECT_NE(eval(since.c_str(), v), eval(before.c_str(), v)) << b;
    }
  }
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
