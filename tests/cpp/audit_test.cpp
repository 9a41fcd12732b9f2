// The audit of `cargo toolgate`: verdicts over every compiler a rust-version
// allows (checked against brute force over a grid of compilers), the
// release schedule they may rest on, finding the macros in a file as rustc
// would resolve them, and what the reports look like.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>  // the note of what a platform cannot check
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>     // open
#include <sys/stat.h>  // mkfifo
#include <unistd.h>    // close
#endif

#include "cargo/json.h"
#include "cargo/package.h"
#include "common.h"
#include "decide/audit.h"
#include "decide/space.h"
#include "decide/versions.h"
#include "lexer.h"
#include "out/json.h"
#include "out/report.h"
#include "read/file.h"
#include "read/gate.h"
#include "read/scan.h"
#include "scratch.h"

namespace toolgate {
namespace cli {
namespace {

// The source of a selector, lexed and matched, read as `cfg!` reads it.
struct Selector {
  // The steps run in this order because each feeds the next: tokens are lexed from the object's
  // own copy of the text, match_groups pairs their delimiters, and only then can the whole range,
  // from 0 to the token count, become the stream that `read` parses as a selector.
  explicit Selector(const std::string& text) : text_(text) {
    source_.text = text_;
    source_.tokens = native::lexer::lex(text_).tokens;
    match_groups(source_);
    reading_ = read(arena_, Macro::Cfg,
                    to_stream(arena_, source_, 0, static_cast<uint32_t>(source_.tokens.size())));
  }
  // Has to hold before expr() is used. The tests check it with ASSERT_TRUE, which leaves the
  // calling function when a selector did not read.
  bool ok() const { return reading_.ok; }
  // Refers into this object, so the Selector must outlive every use of the expression; callers
  // keep it in a named local.
  const Expr& expr() const { return reading_.selector; }

 private:
  std::string text_;
  Source source_;
  Arena arena_;
  Reading reading_;
};

// The inverse of civil_from_days, so that dates can be compared and stepped as plain day numbers.
int64_t day_of(Date d) { return days_from_civil(d.year, d.month, d.day); }

// Every compiler of a grid wide enough that nothing past it can differ:
// every release from the floor to well past the largest minor the selector
// names, patches 0 to 3, every channel; nightlies on every day of their
// release's window, or, without the schedule, on each day around every
// date named and on days far before and after.
struct Grid {
  // Inclusive: `brute` goes from the floor's minor up to and including this one.
  uint16_t max_minor;
  // Taken as written, so some may be no real day, such as 2024-02-30 or one with month 0; `brute`
  // turns them into real days before it counts around them.
  std::vector<Date> dates;  // named in the selector
};

// Finds the numbers by scanning the selector's text instead of walking the parsed expression, so
// the grid does not depend on the parser under test. Reading too much as a release only makes the
// grid larger, which costs time but cannot change a verdict.
Grid grid_for(const std::string& text, Floor floor) {
  // Four releases past the floor even when the selector names nothing, so there are always
  // releases above the rust-version itself to try.
  Grid g{static_cast<uint16_t>(floor.minor + 4), {}};
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned y, m, d, minor;
    int used = 0;
    // `%n` stores how many characters were read and is not counted in the result, hence 3 and not
    // 4. Asking for 10 characters admits only the full YYYY-MM-DD form, since `%4u` and `%2u`
    // would also take shorter numbers.
    if (std::sscanf(text.c_str() + i, "%4u-%2u-%2u%n", &y, &m, &d, &used) == 3 && used == 10) {
      g.dates.push_back(
          Date{static_cast<uint16_t>(y), static_cast<uint8_t>(m), static_cast<uint8_t>(d)});
      // With the loop's own ++i this skips all ten characters of the date, so that its digits are
      // not scanned again.
      i += 9;
    } else if ((i == 0 || !isdigit(static_cast<unsigned char>(text[i - 1]))) &&
               std::sscanf(text.c_str() + i, "1.%u", &minor) == 1) {
      // The digit check above keeps the tail of a longer number from being read as a release: in
      // `1.71.2` the text `1.2` also occurs, but it follows the 7 and is passed over. For `1.80`
      // the grid then reaches at least 1.84.
      g.max_minor = std::max<uint16_t>(g.max_minor, static_cast<uint16_t>(minor + 4));
    }
  }
  // A date can turn a verdict far above any release named. From 1.70, `since(2100-01-01)` starts
  // to hold for nightlies only hundreds of minors later, and a grid that stopped short of them
  // would call it never true under the schedule.
  for (const Date& d : g.dates) {
    // The window that reaches the date, and some after it.
    uint16_t m = g.max_minor;
    while (nightly_window(m).last < day_of(d) + 3) ++m;
    // Two releases more than the first whose window ends at least three days after the date, so
    // that whole windows past the bound are tried too.
    g.max_minor = std::max<uint16_t>(g.max_minor, static_cast<uint16_t>(m + 2));
  }
  return g;
}

// Evaluates the selector on each compiler of the grid and keeps only whether it was ever true and
// ever false. `schedule` picks the nightlies tried: those within their release's window, or a set
// of dates each paired with every release.
Verdict brute(const Expr& e, Floor floor, const Grid& g, bool schedule) {
  bool some_true = false, some_false = false;
  auto check = [&](Version v) {
    // ASSERT_TRUE returns from the lambda alone, which it may do because the lambda returns void.
    // A compiler that `allowed` refuses is therefore reported and left out of the verdict, while
    // the loops go on. It also holds `allowed` to the same idea of the grid as the loops below.
    ASSERT_TRUE(allowed(v, floor, schedule));
    (e.eval(v) ? some_true : some_false) = true;
  };
  // The nightly dates tried when the schedule is not assumed: around each
  // date bound, and the ends of the calendar.
  std::vector<int64_t> days{days_from_civil(1, 1, 1), days_from_civil(9999, 12, 31)};
  // For each date named, seven days in a row are tried, three on either side, so that both sides
  // of a `since` or `before` bound and the exact day of a `nightly(...)` are met.
  for (const Date& d : g.dates) {
    // Makes a real day out of any date: the month is held to 1 to 12, then the day is counted on
    // from the first of that month, with day 0 taken as the first. 2024-02-30 becomes 1 February
    // plus 29 days, 1 March 2024, and the days tried run from 27 February to 4 March.
    const int64_t at =
        days_from_civil(d.year, std::max<unsigned>(1, std::min<unsigned>(12, d.month)), 1) +
        (d.day > 0 ? d.day - 1 : 0);
    for (int64_t k = -3; k <= 3; ++k) days.push_back(at + k);
  }
  // The counter is wider than max_minor on purpose of the comparison: a uint16_t would wrap from
  // 65535 to 0 and `<=` would never end the loop.
  for (uint32_t minor = floor.minor; minor <= g.max_minor; ++minor) {
    for (uint16_t patch = 0; patch <= 3; ++patch) {
      // The floor's patch matters in its own minor only. From 1.85.2 this leaves out 1.85.0 and
      // 1.85.1, yet 1.86.0 is tried.
      if (minor == floor.minor && patch < floor.patch) continue;
      const auto m = static_cast<uint16_t>(minor);
      check(Version{Channel::Stable(), m, patch});
      check(Version{Channel::Beta(), m, patch});
      check(Version{Channel::Dev(), m, patch});
      if (schedule) {
        // Under the schedule a nightly's date is tied to its minor, so each day of the window is
        // tried, and no other. The patch plays no part in the window.
        const Window w = nightly_window(m);
        for (int64_t day = w.first; day <= w.last; ++day) {
          check(Version{Channel::Nightly(civil_from_days(day)), m, patch});
        }
        // Skips the free dates below, most of which lie outside this release's window and would
        // fail the check against `allowed`.
        continue;
      }
      // Without the schedule any date may go with any release, so even a 1.70 nightly dated in the
      // year 1 counts as a compiler. That is what turns some verdicts back into Depends.
      for (int64_t day : days) check(Version{Channel::Nightly(civil_from_days(day)), m, patch});
    }
  }
  // Never is also the answer when no compiler was tried at all, so an empty grid would look like a
  // verdict; the floors passed in must leave at least one release to try.
  if (some_true && some_false) return Verdict::Depends;
  return some_true ? Verdict::Always : Verdict::Never;
}

// The verdict of `decide` must be brute force's, and so must the claim that
// it rests on the schedule.
void expect_exact(const std::string& text, Floor floor) {
  // The named local keeps the expression alive for both brute-force runs, for `decide` and for
  // `representatives`, which all read it through s.expr().
  const Selector s(text);
  ASSERT_TRUE(s.ok()) << text;
  const Grid g = grid_for(text, floor);
  const Verdict with = brute(s.expr(), floor, g, true);
  const Verdict without = brute(s.expr(), floor, g, false);
  const Decision d = decide(s.expr(), floor);
  EXPECT_EQ(static_cast<int>(d.verdict), static_cast<int>(with)) << text;
  // The schedule is claimed only where it settles the verdict. `nightly(2020-01-01)` from 1.70 is
  // Never with it and Depends without it, so the claim must be made; `since(2020-01-01)` is
  // Depends both ways, and a verdict of Depends must never carry the claim.
  EXPECT_EQ(d.schedule, with != Verdict::Depends && without != with) << text;
  for (bool schedule : {true, false}) {
    // Checks only that each representative is itself a compiler the floor allows, with the
    // schedule and without it. Whether the verdict is right is the business of the comparisons
    // above.
    for (const Version& v : representatives(s.expr(), floor, schedule)) {
      EXPECT_TRUE(allowed(v, floor, schedule)) << text;
    }
  }
}

// Turns the verdict into the word used in the table below, so that a failure prints words and not
// enum numbers.
const char* name(Verdict v) {
  return v == Verdict::Always ? "always" : v == Verdict::Never ? "never" : "depends";
}

// The verdicts here are written by hand, so they pin down the meaning of a selector even if
// `decide` and `brute` were to share a mistake in `eval` or `allowed`. The rows with ordinary
// floors are then run against brute force as well.
TEST(Verdicts, AsDocumented) {
  const struct {
    // Minor, then patch: {70, 2} is 1.70.2. From there `stable(1.70.1)` can never hold, while from
    // 1.70.0 `since(1.70.1)` depends, because 1.70.0 itself is still allowed.
    Floor floor;
    const char* selector;
    const char* verdict;
    // True where the verdict needs the release schedule. `nightly(2020-01-01)` is never true from
    // 1.70 only because the schedule rules out such an early date, but `nightly(2024-02-30)` names
    // no real day and is never true without it.
    bool schedule;
  } cases[] = {
      {{70, 0}, "since(1.60)", "always", false},
      {{70, 0}, "since(1.70)", "always", false},
      {{70, 0}, "since(1.70.0)", "always", false},
      {{70, 0}, "since(1.70.1)", "depends", false},
      {{70, 0}, "before(1.70)", "never", false},
      {{70, 0}, "before(1.71)", "depends", false},
      {{70, 0}, "not(since(1.60))", "never", false},
      {{70, 0}, "stable(1.69)", "never", false},
      {{70, 0}, "stable(1.70)", "depends", false},
      {{70, 0}, "stable", "depends", false},
      {{70, 0}, "any(stable, beta, nightly)", "always", false},
      {{70, 0}, "not(all(beta, stable))", "always", false},
      {{70, 0}, "all()", "always", false},
      {{70, 0}, "any()", "never", false},
      {{70, 0}, "since(2020-01-01)", "depends", false},
      {{70, 0}, "before(2100-01-01)", "depends", false},
      {{70, 0}, "nightly(2020-01-01)", "never", true},
      {{70, 0}, "nightly(2024-02-30)", "never", false},
      {{70, 0}, "nightly(2030-01-01)", "depends", false},
      {{70, 0}, "all(nightly, before(2021-06-01))", "never", true},
      {{70, 0}, "any(stable, beta, since(2020-01-01))", "always", true},
      {{70, 0}, "any(stable, beta, since(2023-06-01))", "depends", false},
      {{70, 0}, "all(since(1.60), not(nightly))", "depends", false},
      {{70, 0}, "all(nightly, since(1.80), before(2024-01-01))", "never", true},
      // Where only the release or day just after a named one tells.
      {{70, 0}, "any(not(stable), stable(1.70.0))", "depends", false},
      {{70, 0},
       "any(not(nightly), nightly(2023-05-01), before(2023-05-01), since(2100-01-01))",
       "depends",
       false},
      {{70, 2}, "stable(1.70)", "depends", false},
      {{70, 2}, "stable(1.70.1)", "never", false},
      {{70, 2}, "since(1.70.2)", "always", false},
      {{70, 2}, "before(1.70.2)", "never", false},
      {{0, 0}, "since(1.0)", "always", false},
      {{0xFFFF, 0}, "since(1.65535)", "always", false},
      {{0xFFFF, 0}, "stable(1.65535)", "depends", false},
      {{0xFFFF, 0xFFFF}, "stable(1.65535.65535)", "depends", false},
      {{0xFFFF, 0xFFFF}, "before(1.65535.65535)", "never", false},
  };
  for (const auto& c : cases) {
    const Selector s(c.selector);
    ASSERT_TRUE(s.ok()) << c.selector;
    const Decision d = decide(s.expr(), c.floor);
    EXPECT_STREQ(name(d.verdict), c.verdict) << c.selector << " from 1." << c.floor.minor;
    EXPECT_EQ(d.schedule, c.schedule) << c.selector;
    // The grid cannot serve floors at the top of the range: 65535 + 4 wraps to 3 in a uint16_t,
    // the loop over releases would not run, and `brute` would answer Never for everything. Those
    // rows rest on the table alone.
    if (c.floor.minor < 200) expect_exact(c.selector, c.floor);
  }
}

// Random selectors of every kind, against brute force. Their numbers lie
// close to the rust-version and their dates close to its nightlies, where
// verdicts turn; some dates are no real day (day 0, month 0, 30 February).
std::string random_selector(std::mt19937& r, Floor floor, int depth) {
  // Gives 0 to n - 1. The sequence of mt19937 is fixed by the C++ standard and the remainder is
  // plain arithmetic, so one seed gives the same selectors with every standard library; the
  // standard's distributions do not promise that.
  auto pick = [&](int n) { return static_cast<int>(r() % static_cast<unsigned>(n)); };
  auto release = [&] {
    // From two minors below the floor to three above it: 1.68 to 1.73 for a floor of 1.70. The
    // floor's minor must be at least 2, or the number would come out negative and the selector
    // would not read.
    std::string s = "1." + std::to_string(floor.minor - 2 + pick(6));
    if (pick(2) == 0) s += "." + std::to_string(pick(3));
    return s;
  };
  auto date = [&] {
    // The day is drawn from 30 days before the window of the floor's own nightlies to 209 days
    // after its end, which takes in earlier dates, the window itself and several later releases.
    const Window near = nightly_window(floor.minor);
    Date d =
        civil_from_days(near.first - 30 + pick(static_cast<int>(near.last - near.first) + 240));
    // Three draws in eight change the date. Day 0 and month 0 never exist; a day of 29 to 31 may
    // or may not, depending on the month. The other five keep the real day.
    switch (pick(8)) {
      case 0:
        d.day = 0;
        break;
      case 1:
        d.month = 0;
        break;
      case 2:
        d.day = static_cast<uint8_t>(29 + pick(3));
        break;
      default:
        break;
    }
    char buf[48];
    // Zero padding keeps the date at ten characters, `2023-00-14` for instance, which is the only
    // form grid_for recognises as a date.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return std::string(buf);
  };
  // From depth 3 on only the first ten kinds can be drawn, none of which nests, so the recursion
  // ends with at most three operators around a leaf.
  const int kind = depth >= 3 ? pick(10) : pick(13);
  switch (kind) {
    case 0:
      return "stable";
    case 1:
      return "beta";
    case 2:
      return "nightly";
    case 3:
      return "nightly(" + date() + ")";
    case 4:
      return "stable(" + release() + ")";
    case 5:
    // Repeated labels weight the draw: of the ten leaf kinds two are `since` and three are
    // `before`, each with a release or a date at even odds.
    case 6:
      return "since(" + (pick(2) ? release() : date()) + ")";
    case 7:
    case 8:
    case 9:
      return "before(" + (pick(2) ? release() : date()) + ")";
    case 10:
      return "not(" + random_selector(r, floor, depth + 1) + ")";
    // Kinds 11 and 12. One to three operands are drawn, never none; the empty `any()` and `all()`
    // are covered by the table of documented verdicts.
    default: {
      std::string s = kind == 11 ? "any(" : "all(";
      const int n = 1 + pick(3);
      for (int i = 0; i < n; ++i) s += (i ? ", " : "") + random_selector(r, floor, depth + 1);
      return s + ")";
    }
  }
}

// Each of the four floors gets 375 selectors. Two of them have a patch above 0, so the first minor
// is only partly allowed, a case that floors ending in .0 would not reach.
TEST(Verdicts, MatchBruteForceOverAGrid) {
  std::mt19937 r(1221);
  const Floor floors[] = {{56, 0}, {70, 0}, {70, 1}, {85, 2}};
  for (int i = 0; i < 1500; ++i) {
    // The modulus is the length of `floors` and has to change with it.
    const Floor floor = floors[i % 4];
    expect_exact(random_selector(r, floor, 0), floor);
  }
}

// Every smaller selector the audit offers means the same as the one it
// replaces on every compiler allowed: their difference never holds, and
// rests on the schedule only when the audit says so.
TEST(Simplify, MeansTheSameAsWritten) {
  std::mt19937 r(2112);
  const Floor floor{70, 0};
  // The floor decides the verdicts, while the text beside it is how messages write the
  // rust-version; nothing here derives one from the other, so they must be kept in step by hand.
  const Settings settings{floor, "1.70", {"toolgate"}};
  int simplified = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string selector = random_selector(r, floor, 0);
    const FileAudit audit =
        audit_text("src/lib.rs", "const C: bool = toolgate::cfg!(" + selector + ");", settings);
    // Most findings that say always or never carry no replacement, and a selector that can be
    // neither decided nor shortened gives no finding; both are passed over, as only replacements
    // are under test.
    if (audit.findings.size() != 1 || !audit.findings[0].replacement) continue;
    ++simplified;
    const std::string& smaller = *audit.findings[0].replacement;
    EXPECT_LT(smaller.size(), selector.size()) << selector;
    // An exclusive or of the two selectors: it holds on a compiler where exactly one of them does.
    // If it never holds, they agree on each compiler the floor allows. The outer parts are plain
    // toolgate syntax, so it is read and decided like any other selector.
    const Selector differ("any(all(" + selector + ", not(" + smaller + ")), all(not(" + selector +
                          "), " + smaller + "))");
    ASSERT_TRUE(differ.ok()) << smaller;
    const Decision d = decide(differ.expr(), floor);
    EXPECT_EQ(d.verdict, Verdict::Never) << selector << " is not " << smaller;
    // Looks for the wording that the message adds when it assumes the release schedule.
    const bool noted = audit.findings[0].message.find("six-week") != std::string::npos;
    // Goes one way only: if the equality needs the schedule, the message must say so. A message
    // that mentions the schedule where `decide` does not need it is let through.
    EXPECT_TRUE(!d.schedule || noted) << selector << " is " << smaller;
  }
  // Without this the test would pass even if the audit stopped offering replacements, since the
  // loop would then skip each selector.
  EXPECT_GT(simplified, 100);  // the test sees enough of them
}

TEST(Schedule, WindowsHoldRealNightliesAndOverlap) {
  const struct {
    uint16_t minor;
    // The date a nightly of that minor carries, which the window computed for the minor has to
    // contain.
    Date published;
  } nightlies[] = {
      {97, {2026, 5, 20}},
      {72, {2023, 6, 1}},
      {71, {2023, 5, 20}},
  };
  for (const auto& n : nightlies) {
    const Window w = nightly_window(n.minor);
    EXPECT_LE(w.first, day_of(n.published)) << n.minor;
    EXPECT_GE(w.last, day_of(n.published)) << n.minor;
  }
  // What the proof of `representatives` needs of the windows.
  for (uint16_t m = 0; m < 2000; ++m) {
    // The four checks say that no window is empty, that neither end moves backwards from one minor
    // to the next, and that the next window opens no later than the day after this one closes.
    // Together they leave no day between the first window and the last without a release.
    const Window a = nightly_window(m), b = nightly_window(static_cast<uint16_t>(m + 1));
    EXPECT_LE(a.first, a.last);
    EXPECT_LE(a.first, b.first);
    EXPECT_LE(a.last, b.last);
    EXPECT_LE(b.first, a.last + 1);
  }
  // The grid turns dates into day numbers and back, so both directions have to agree. A step of 17
  // days samples the century across differing months and days, leap years included.
  for (int64_t day = days_from_civil(2000, 1, 1); day < days_from_civil(2100, 1, 1); day += 17) {
    EXPECT_EQ(day_of(civil_from_days(day)), day);
  }
}

// Shared by the tests below. It lists two crate names, so `tg::beta` counts as a gate just as
// `toolgate::beta` does.
const Settings kSettings{Floor{70, 0}, "1.70", {"toolgate", "tg"}};

// What the scanner finds in `text`: each use as its macro and its text.
std::string uses_in(const std::string& text) {
  // Delimiters have to be matched before find_uses is called, as the scan works on the grouped
  // source. The errors match_groups returns are ignored here and have a test of their own.
  Source source{text, native::lexer::lex(text).tokens, {}};
  match_groups(source);
  const Uses uses = find_uses(source, kSettings.crates);
  std::string out;
  for (const Use& u : uses.uses) {
    if (!out.empty()) out += " | ";
    // Prints the macro under its real name beside the text of the call site, so a row checks both
    // the name resolution and the byte range. With `before as until`, `#[until(1.6)]` comes out as
    // `before #[until(1.6)]`.
    out += std::string(name_of(u.macro)) + " " +
           text.substr(u.call_site.begin, u.call_site.end - u.call_site.begin);
  }
  // Counts uses whose arguments cannot be read, such as `since($v)` inside a macro_rules body. The
  // count is added only when it is not zero.
  if (uses.unresolved) out += " +" + std::to_string(uses.unresolved) + " unresolved";
  return out;
}

TEST(Scan, FindsUsesAsRustcResolvesThem) {
  const struct {
    const char* text;
    // Empty where nothing may be found: gates inside comments and strings, a macro name that
    // toolgate does not have, `#[toolgate::since = "1.6"]`, or a bare `since` with no `use` to
    // bring it in. A glob import does not claim a bare `cfg!`, but `use toolgate::cfg` does.
    const char* want;
  } cases[] = {
      {"#[toolgate::since(1.6)] fn f() {}", "since #[toolgate::since(1.6)]"},
      {"#[::toolgate::nightly] #[tg::beta] fn f() {}",
       "nightly #[::toolgate::nightly] | beta #[tg::beta]"},
      {"#![toolgate::stable] mod m { #[toolgate::r#any()] fn f() {} }",
       "stable #![toolgate::stable] | any #[toolgate::r#any()]"},
      {"#[toolgate :: since [1.6]] #[toolgate::since{1.6}] fn f() {}",
       "since #[toolgate :: since [1.6]] | since #[toolgate::since{1.6}]"},
      {"use toolgate::{since, before as until, self as t};\n#[since(1.6)] #[until(1.6)] "
       "#[t::beta] #[before(1.6)] fn f() {}",
       "since #[since(1.6)] | before #[until(1.6)] | beta #[t::beta]"},
      {"#[gate(1.6)] fn f() {} use ::toolgate as g; use g::since as gate;", "since #[gate(1.6)]"},
      {"extern crate toolgate as tg2; #[tg2::all()] fn f() {}", "all #[tg2::all()]"},
      {"use toolgate::*; #[since(1.6)] fn f() { cfg!(test) }", "since #[since(1.6)]"},
      {"use toolgate::cfg; fn f() { cfg!(beta) } fn g() { std::cfg!(test) }", "cfg cfg!(beta)"},
      {"fn f() { toolgate::cfg!(beta) && ::tg::cfg![stable] || a::toolgate::cfg!(x) }",
       "cfg toolgate::cfg!(beta) | cfg ::tg::cfg![stable]"},
      {"#[cfg_attr(test, toolgate::since(1.6), derive(Debug), cfg_attr(x, tg::beta))] struct S;",
       "since toolgate::since(1.6) | beta tg::beta"},
      {"#[toolgate::attr(since(1.61), const)] fn f() {}",
       "attr #[toolgate::attr(since(1.61), const)]"},
      {"#[toolgate::since = \"1.6\"] #[toolgate::cfg(x)] #[toolgate::other] #[other::since] fn f() "
       "{}",
       ""},
      {"macro_rules! m { ($v:tt) => { #[toolgate::since($v)] fn f() {} #[toolgate::beta] fn g() {} "
       "} }",
       "beta #[toolgate::beta] +1 unresolved"},
      {"// #[toolgate::beta]\n/* #[toolgate::beta] */ const S: &str = \"#[toolgate::beta]\"; "
       "const R: &str = r#\"toolgate::cfg!(beta)\"#; const C: char = '#';",
       ""},
      {"#[since(1.6)] fn f() {}", ""},
      {"toolgate::select! { _ => {} } use toolgate::*; fn f() { select!(_ => {}); }",
       "select toolgate::select! { _ => {} } | select select!(_ => {})"},
      {"#[toolgate::select] fn f() {} fn g() { select! { _ => {} } }", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(uses_in(c.text), c.want) << c.text;
}

TEST(Scan, UnbalancedDelimitersAreReportedAndSurvived) {
  const struct {
    const char* text;
    // Byte offset and message, joined by `|` in the order returned, which is not the order of
    // offsets. In `fn f() { (]` the stray `]` at 10 comes first, then the openers left at the end,
    // 7 before 9. In `{ ( } x` the mismatch at 4 is the only error.
    const char* errors;
  } cases[] = {
      {"fn f() { (]",
       "10 mismatched closing delimiter: `]`|7 this file contains an unclosed delimiter: `{`|9 "
       "this file contains an unclosed delimiter: `(`"},
      {"{ ( } x", "4 mismatched closing delimiter: `}`"},
      {"a ) b", "2 unexpected closing delimiter: `)`"},
      {"#[toolgate::beta", "1 this file contains an unclosed delimiter: `[`"},
  };
  for (const auto& c : cases) {
    Source source{c.text, native::lexer::lex(c.text).tokens, {}};
    std::string got;
    for (const DelimiterError& e : match_groups(source)) {
      got += (got.empty() ? "" : "|") + std::to_string(e.offset) + " " + e.message;
    }
    EXPECT_EQ(got, c.errors) << c.text;
    // The result is dropped: the call is made only to show that the scan gets through a source
    // whose groups are broken.
    find_uses(source, kSettings.crates);
  }
  // An attribute that is never closed is still a use, and its call site runs to the end of the
  // text.
  EXPECT_EQ(uses_in("#[toolgate::beta"), "beta #[toolgate::beta");
}

// Each finding as `line:column verdict: message`.
std::string findings_in(const std::string& text) {
  testkit::set_env("CARGO_PKG_NAME", "toolgate-tests");  // a fixed date in messages
  const FileAudit audit = audit_text("src/lib.rs", text, kSettings);
  const Lines lines(text);
  std::string out;
  for (const Finding& f : audit.findings) {
    // Only the start of the finding is shown. For verdicts on a whole gate that is the start of
    // the call; for errors, and for single arms of `select!`, it is the place inside it, as with
    // `const` at column 31 of `#[toolgate::attr(since(1.61), const)]`.
    const Lines::Place p = lines.place(f.at.begin);
    out += std::to_string(p.line) + ":" + std::to_string(p.column) + " " + verdict_name(f.verdict) +
           ": " + f.message + "\n";
  }
  return out;
}

TEST(Audit, ReportsWhatTheMacrosWouldSay) {
  const struct {
    const char* text;
    // One line for each finding, in the order of the audit. Empty means that the gate depends on
    // the compiler and cannot be written shorter, so there is nothing to say.
    const char* want;
  } cases[] = {
      {"#[toolgate::since(1.69)] fn f() {}",
       "1:1 always: `since(1.69)` always holds under rust-version 1.70: the gate can go and the "
       "item stay\n"},
      {"#[toolgate::before(\n    1.69,\n)] fn f() {}",
       "1:1 never: `before( 1.69, )` never holds under rust-version 1.70: the item under it is "
       "dead code\n"},
      {"#[toolgate::attr(before(1.2), derive(Debug))] struct S;",
       "1:1 never: `before(1.2)` never holds under rust-version 1.70: the attributes that `attr` "
       "adds are never added\n"},
      {"const N: bool = toolgate::cfg!(all(nightly, before(2020-01-01)));",
       "1:17 never: `cfg!(all(nightly, before(2020-01-01)))` is `false` on every compiler that "
       "rust-version 1.70 allows (assuming the six-week release schedule, which ties a "
       "nightly's date to its release number)\n"},
      {"#[toolgate::since(1.75)] #[toolgate::nightly] fn f() {}", ""},
      // Decided in part: what is left, as written.
      {"#[toolgate::all(since(1.60), not(nightly))] fn f() {}",
       "1:1 simplify: `all(since(1.60), not(nightly))` is `not(nightly)` under rust-version 1.70: "
       "the selector can be simplified\n"},
      {"#[tg::any(before(1.50), all(since(1.60), nightly( 2030-01-01 )), beta)] fn f() {}",
       "1:1 simplify: `any(before(1.50), all(since(1.60), nightly( 2030-01-01 )), beta)` is "
       "`any(nightly( 2030-01-01 ), beta)` under rust-version 1.70: the selector can be "
       "simplified\n"},
      {"const C: bool = toolgate::cfg!(not(all(not(stable))));",
       "1:17 simplify: `not(all(not(stable)))` is `stable` under rust-version 1.70: the selector "
       "can be simplified\n"},
      {"#[toolgate::attr(any(stable, all(nightly, before(2021-01-01))), inline)] fn f() {}",
       "1:1 simplify: `any(stable, all(nightly, before(2021-01-01)))` is `stable` under "
       "rust-version 1.70: the selector can be simplified (assuming the six-week release "
       "schedule, which ties a nightly's date to its release number)\n"},
      {"#[toolgate::any(stable, beta)] #[toolgate::not(since(1.80))] fn f() {}", ""},
      // `const` where the macro would say it cannot go, whenever it can hold.
      {"#[toolgate::attr(since(1.61), const)]\n/// S\n#[derive(Debug)]\npub struct S;",
       "1:31 error: only allowed on a fn item\n"},
      {"#[toolgate::attr(nightly, const)] pub(crate) const F: u8 = 1;",
       "1:27 error: only allowed on a fn item\n"},
      {"#[toolgate::attr(before(1.2), const)] struct S;",
       "1:1 never: `before(1.2)` never holds under rust-version 1.70: the fn is never made "
       "`const`\n"},
      {"#[toolgate::attr(nightly, const)]\n#[inline]\npub(crate) unsafe extern \"C\" fn f() {}",
       ""},
      {"#[cfg_attr(x, toolgate::attr(nightly, inline, const))] fn f() {}",
       "1:47 error: expected identifier, found keyword `const`: `attr` makes a fn `const` only "
       "with `const` alone after the selector\n"},
      // A gate written again is decided again where it stands, over the
      // item under it there.
      {"#[toolgate::attr(nightly, const)] fn f() {}\n#[toolgate::attr(nightly, const)] struct "
       "S;\n#[toolgate::before(1.69)] fn g() {}\n  #[toolgate::before(1.69)] fn h() {}",
       "2:27 error: only allowed on a fn item\n3:1 never: `before(1.69)` never holds under "
       "rust-version 1.70: the item under it is dead code\n4:3 never: `before(1.69)` never holds "
       "under rust-version 1.70: the item under it is dead code\n"},
      // The macros' own messages, at the macros' own spans.
      {"#[toolgate::since(stable)] fn f() {}",
       "1:19 error: expected rustc release number like 1.31, or nightly date like 2020-02-25\n"},
      {"#[toolgate::since] fn f() {}", "1:1 error: expected `(` after `since`\n"},
      {"#[toolgate::any(stable beta)] fn f() {}", "1:24 error: expected `,`\n"},
      {"#[toolgate::stable(1.2.x)] fn f() {}",
       "1:20 error: expected rustc release number, like 1.31\n"},
      {"#[toolgate::attr(stable)] fn f() {}", "1:1 error: expected `,`\n"},
      {"#[toolgate::attr(stable, const x)] fn f() {}", "1:32 error: unexpected token\n"},
      {"fn f() -> bool { toolgate::cfg!() }",
       "1:18 error: expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, "
       "`any`, `all`\n"},
      // `select!`: the arm taken is the first whose selector holds.
      {"toolgate::select! {\n    since(1.60) => { fn f() {} }\n    _ => { fn g() {} }\n}",
       "1:1 always: `select!` always takes the arm `since(1.60)` under rust-version 1.70: the "
       "select can become that arm's tokens\n"},
      {"toolgate::select! { before(1.60) => { fn f() {} }, _ => { fn g() {} } }",
       "1:1 always: `select!` always takes its `_` arm under rust-version 1.70: the select can "
       "become that arm's tokens\n"},
      {"toolgate::select! { before(1.60) => {} all(nightly, before(2020-01-01)) => {} }",
       "1:1 never: `select!` takes none of its arms under rust-version 1.70: it expands to "
       "nothing, and can go (assuming the six-week release schedule, which ties a nightly's "
       "date to its release number)\n"},
      {"toolgate::select! { nightly => {} before(1.2) => {} since(1.60) => {} beta => {} _ => {} }",
       "1:35 never: the arm `before(1.2)` of `select!` is never taken under rust-version 1.70: "
       "the arm is dead code\n1:53 simplify: `since(1.60)` always holds under rust-version "
       "1.70: the arm can be `_`\n1:71 never: the arm `beta` of `select!` is never taken under "
       "rust-version 1.70: the arm is dead code\n1:82 never: the arm `_` of `select!` is never "
       "taken under rust-version 1.70: the arm is dead code\n"},
      {"toolgate::select! { since(1.80) => {} all(since(1.60), beta) => {} }",
       "1:39 simplify: `all(since(1.60), beta)` is `beta` under rust-version 1.70: the selector "
       "can be simplified\n"},
      {"toolgate::select! { since(1.80) => {} nightly => {} }", ""},
      {"toolgate::select! { since(1.2) => { #[toolgate::since(1.2)] fn f() {} } }",
       "1:1 always: `select!` always takes the arm `since(1.2)` under rust-version 1.70: the "
       "select can become that arm's tokens\n1:37 always: `since(1.2)` always holds under "
       "rust-version 1.70: the gate can go and the item stay\n"},
      // Its errors are the macro's, at the macro's spans.
      {"toolgate::select! { since(1.2) { } }", "1:32 error: expected `=>`\n"},
      {"toolgate::select! { since(1.2) => ( ) }", "1:35 error: expected `{`\n"},
      {"toolgate::select! { _ => {} since(1.2) => {} }",
       "1:29 error: the `_` arm must come last\n"},
      {"toolgate::select! { _ => {} _ => {} }", "1:29 error: only one `_` arm is allowed\n"},
      {"toolgate::select! { since(1.2) => }", "1:32 error: expected `{` after `=>`\n"},
      {"toolgate::select! { since(x) => {} }",
       "1:27 error: expected rustc release number like 1.31, or nightly date like 2020-02-25\n"},
      // What keeps rustc from reading the file, with the rest still audited.
      {"/* open\n#[toolgate::since(1.2)] fn f() {}", "1:1 error: unterminated block comment\n"},
      {"#[toolgate::since(1.2)] fn f() { \"open }",
       "1:1 always: `since(1.2)` always holds under rust-version 1.70: the gate can go and the "
       "item stay\n1:32 error: this file contains an unclosed delimiter: `{`\n"
       "1:34 error: unterminated double quote string\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(findings_in(c.text), c.want) << c.text;
  // The same text under another rust-version is decided under that one.
  const Settings older{Floor{50, 0}, "1.50", {"toolgate"}};
  // From 1.70 on `before(1.69)` never holds and is reported. From 1.50 it holds up to 1.68 and
  // fails after, so it depends and nothing is found. Any result kept between audits must therefore
  // not be keyed by the gate's text alone.
  const std::string gate = "#[toolgate::before(1.69)] fn g() {}";
  EXPECT_EQ(audit_text("src/lib.rs", gate, kSettings).findings.size(), 1u);
  EXPECT_TRUE(audit_text("src/lib.rs", gate, older).findings.empty());

  const std::string binary = "fn f() {}\n\xFF\xFE // \xC0\n#[toolgate::since(1.2)] fn g() {}";
  EXPECT_EQ(findings_in(binary),
            "2:1 error: not UTF-8 (byte 10): rustc cannot read this file; the rest of it is "
            "still audited\n3:1 always: `since(1.2)` always holds under rust-version 1.70: the "
            "gate can go and the item stay\n");

  std::string noisy;
  // Each backslash is a lexing error of its own, 30 in all, two characters apart.
  for (int i = 0; i < 30; ++i) noisy += "\\ ";
  const std::string found = findings_in(noisy);
  // Takes the last line alone: the search starts before the final newline and finds the one ahead
  // of it. Ten errors are listed and the other 20 are counted in a note at column 61, just past
  // the 60 characters of text.
  EXPECT_EQ(found.substr(found.rfind('\n', found.size() - 2) + 1),
            "1:61 error: 20 more errors in this file\n");
}

// The audit of a crate's files as one, against each file by itself: a gate
// named only through another file (a re-export, `use super::*`, a path
// through the root, the root's `#[macro_use]`) is found in the crate, and a
// file alone says that it leaned on what another file holds; one that does
// not lean is audited alike both ways. Each file as (module, text); what is
// found in each, `line:verdict` joined by spaces, and `lean` where it leaned.
TEST(Audit, ReadsTheCratesFilesAsOne) {
  const struct {
    std::vector<std::pair<std::string, std::string>> files;
    // Both run parallel to `files`, one entry for each file in the same order, so a new file in a
    // case needs an entry in each.
    std::vector<std::string> alone, crate;
  } cases[] = {
      {{{"crate", "pub mod gates;\nmod m;\n"},
        {"crate::gates", "pub use toolgate::since as from_gates;\n"},
        {"crate::m", "use crate::gates::from_gates;\n#[from_gates(1.60)]\nfn f() {}\n"}},
       {"", "", "lean"},
       {"", "", "2:always"}},
      {{{"crate", "use toolgate::before;\nmod m;\n"},
        {"crate::m",
         "use super::*;\n#[before(1.60)]\nfn f() {}\n#[super::before(1.60)]\nfn g() {}\n"}},
       {"", "lean"},
       {"", "2:never 4:never"}},
      {{{"crate", "#[macro_use]\nextern crate toolgate;\nmod m;\n"},
        {"crate::m", "#[since(1.60)]\nfn f() {}\nconst C: bool = cfg!(before(1.60));\n"}},
       {"", "lean"},
       {"", "1:always 3:never"}},
      // Nothing leans: alone and whole alike.
      {{{"crate", "mod m;\n#[toolgate::since(1.60)]\nfn f() {}\n"},
        {"crate::m", "use toolgate::before;\n#[before(1.60)]\nfn f() {}\n"}},
       {"2:always", "2:never"},
       {"2:always", "2:never"}},
  };
  auto found = [](const FileAudit& a, const std::string& text) {
    const Lines lines(text);
    std::string out;
    for (const Finding& f : a.findings) {
      out += (out.empty() ? "" : " ") + std::to_string(lines.place(f.at.begin).line) + ":" +
             verdict_name(f.verdict);
    }
    return out;
  };
  for (const auto& c : cases) {
    std::vector<CrateText> files;
    // The files all share one path; it is the module that tells them apart and lets `crate::` and
    // `super::` be resolved.
    for (const auto& [module, text] : c.files) files.push_back(CrateText{"x.rs", module, text});
    const std::vector<FileAudit> whole = audit_crate(files, kSettings);
    std::vector<Leaning> leaning;
    // Taken from the file whose module is `crate`, as audited alone: what the root hands to every
    // other module, for instance through `#[macro_use]`. Each case needs such a file.
    Preludes root;
    for (size_t k = 0; k < files.size(); ++k) {
      const std::string& text = c.files[k].second;
      // The same text without its neighbours. What it could not settle by itself comes back in
      // `leaning`, not as a finding.
      const FileAudit alone = audit_alone("x.rs", files[k].module, text, kSettings);
      std::string got = found(alone, text);
      // Leaned: on another file, or on a root that may give every module.
      if (!holds_alone(alone.leaning, Preludes{true, {}})) got += got.empty() ? "lean" : " lean";
      EXPECT_EQ(got, c.alone[k]) << text;
      EXPECT_EQ(found(whole[k], text), c.crate[k]) << text;
      leaning.push_back(alone.leaning);
      if (files[k].module == "crate") root = alone.preludes;
    }
    // Alone is enough exactly when nothing leaned on what the others hold.
    EXPECT_EQ(resolves_alone(leaning, root), c.alone == c.crate) << c.files[0].second;
  }
}

// One file as several crates read it: what they all find is reported, what
// only some find is a note.
TEST(Audit, AFileOfSeveralCratesIsWhatTheyAllFind) {
  // The file names both gates through `super::*`, so their meaning is decided by the root of
  // whichever crate reads it.
  const std::string text = "use super::*;\n#[since(1.60)]\nfn f() {}\n#[before(1.60)]\nfn g() {}\n";
  const std::vector<CrateText> one{{"lib.rs", "crate", "use toolgate::{before, since};\nmod m;\n"},
                                   {"m.rs", "crate::m", text}};
  // Here `before` comes from another crate, so `#[before(1.60)]` is no gate of toolgate's, while
  // `#[since(1.60)]` still is.
  const std::vector<CrateText> two{
      {"main.rs", "crate", "use other::before;\nuse toolgate::since;\nmod m;\n"},
      {"m.rs", "crate::m", text}};
  // The audits come back in the order of the files given, so index 1 is the shared m.rs in both
  // crates.
  FileAudit a = audit_crate(one, kSettings)[1];
  FileAudit b = audit_crate(two, kSettings)[1];
  ASSERT_EQ(a.findings.size(), 2u);
  ASSERT_EQ(b.findings.size(), 1u);
  // Only `since` was found by both, so it stays a finding; `before`, found by one, moves to the
  // notes. The second argument is the list of roots quoted in the note's text.
  const FileAudit both = agreed({a, b}, "`lib.rs`, `main.rs`");
  ASSERT_EQ(both.findings.size(), 1u);
  EXPECT_EQ(both.findings[0].at.begin, text.find("#[since"));
  ASSERT_EQ(both.notes.size(), 1u);
  EXPECT_EQ(both.notes[0].at.begin, text.find("#[before"));
  EXPECT_EQ(both.notes[0].why,
            "the crates that compile this file (`lib.rs`, `main.rs`) do not read this gate alike: "
            "the fix leaves it as it is");
  // Two equal audits disagree about nothing, so both findings stay.
  EXPECT_EQ(agreed({a, a}, "").findings.size(), 2u);
}

TEST(Report, LooksLikeRustc) {
  const std::string text = "fn f() {}\n\t#[toolgate::since(1.2)] fn g() {}\n";
  const Lines lines(text);
  const Bytes at{11, 34};
  // The place counts the tab as one column, hence 2:2, while the quoted line shows it as four
  // spaces; the carets are shifted by the same four so that they stay under the attribute.
  EXPECT_EQ(human("warning", "the message", "src/lib.rs", text, lines, at),
            "warning: the message\n"
            " --> src/lib.rs:2:2\n"
            "  |\n"
            "2 |     #[toolgate::since(1.2)] fn g() {}\n"
            "  |     ^^^^^^^^^^^^^^^^^^^^^^^\n");
  // In rustc's colours; and on an empty line, one caret where it stands.
  EXPECT_EQ(human("warning", "the message", "src/lib.rs", text, lines, at, true),
            "\x1b[1;33mwarning\x1b[0m\x1b[1m: the message\x1b[0m\n"
            " \x1b[1;34m-->\x1b[0m src/lib.rs:2:2\n"
            "  \x1b[1;34m|\x1b[0m\n"
            "\x1b[1;34m2 |\x1b[0m     #[toolgate::since(1.2)] fn g() {}\n"
            "  \x1b[1;34m|\x1b[0m     \x1b[1;33m^^^^^^^^^^^^^^^^^^^^^^^\x1b[0m\n");
  const std::string gap = "a\n\n\n\n\n\n\n\n\n\r\nb";
  EXPECT_EQ(human("error", "m", "f.rs", gap, Lines(gap), Bytes{10, 10}),
            "error: m\n"
            "  --> f.rs:10:1\n"
            "   |\n"
            "10 |\n"
            "   | ^\n");
  // The quotes in the path and the tab and escape character in the message are there to test the
  // escaping below.
  const Finding f{Finding::Verdict::Always,  "src/a \"b\".rs",    at, Macro::Since,
                  std::string("since(1.2)"), "tab\there \x1b[31m"};
  EXPECT_EQ(
      json_fields(f, lines, "pkg"),
      R"j("package":"pkg","file":"src/a \"b\".rs","line":2,"column":2,"end_line":2,"end_column":25,)j"
      R"j("offset":11,"macro":"since","selector":"since(1.2)","verdict":"always",)j"
      R"j("replacement":null)j");
  EXPECT_EQ(json::quote(f.message), R"j("tab\there \u001b[31m")j");
  // Nothing from a file reaches the terminal as a control sequence.
  EXPECT_EQ(printable("a\x1b[2Jb\n\xFF"), "a\xEF\xBF\xBD[2Jb\n\xEF\xBF\xBD");
}

TEST(Versions, AsRustcWritesThem) {
  // Rows that must be refused sit beside those that read: a nightly without a date, a day that
  // does not exist, and 65536, one more than the 16 bits of a minor can hold. The number after
  // `beta.` is dropped on reading, so it is not written back.
  const struct {
    const char* text;
    const char* want;  // as version_text writes it back, or the start of the error
  } cases[] = {
      {"1.69.0", "1.69.0"},
      {" 1.96.0-beta.3 ", "1.96.0-beta"},
      {"1.96.0-beta", "1.96.0-beta"},
      {"1.97.0-nightly (2026-05-20)", "1.97.0-nightly (2026-05-20)"},
      {"1.97.0-nightly 2026-05-20", "1.97.0-nightly (2026-05-20)"},
      {"1.98.0-dev", "1.98.0-dev"},
      {"1.97.0-nightly", "cannot read version `1.97.0-nightly`: a nightly needs the date"},
      {"1.97.0-nightly (2026-02-30)",
       "cannot read version `1.97.0-nightly (2026-02-30)`: expected the nightly's date"},
      {"1.70", "1.70.0"},
      {"1.70-beta.2", "1.70.0-beta"},
      {"1.70x", "cannot read version `1.70x`: expected 1.Y.Z"},
      // What `rustc -V` prints: a nightly is dated the day after its commit.
      {"rustc 1.70.0 (90c541806 2023-05-31)", "1.70.0"},
      {"rustc 1.96.0-beta.3 (0123abcde 2026-04-30)", "1.96.0-beta"},
      {"rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\n", "1.97.0-nightly (2026-05-20)"},
      {"rustc 1.97.0-nightly (e50aa6fba 2026-12-31)", "1.97.0-nightly (2027-01-01)"},
      {"rustc 1.63.0", "1.63.0"},
      {"rustc 1.99.0-dev", "1.99.0-dev"},
      {"rustc 1.97.0-nightly", "cannot read version `rustc 1.97.0-nightly`: a nightly's"},
      {"rustc 1.70.0 (90c541806)", "cannot read version `rustc 1.70.0 (90c541806)`: expected"},
      {"2.0.0", "cannot read version `2.0.0`: it must start with `1.`"},
      {"1.70.0-rc1", "cannot read version `1.70.0-rc1`: the channel is"},
      {"1.65536.0", "cannot read version `1.65536.0`: expected 1.Y.Z"},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<Version> v = parse_version(c.text, &error);
    const std::string got = v ? version_text(*v) : error;
    // Compares only as many characters as `want` has, so that a row for an error need give no more
    // than the start of its message.
    EXPECT_EQ(got.substr(0, std::string(c.want).size()), c.want) << c.text;
  }
}

TEST(Package, FromCargoMetadata) {
  // Package `a` lists toolgate three times, once for each kind of dependency, and lists `other`
  // renamed to `toolgate2`, which must not be taken for toolgate. Package `b` has no rust-version
  // and no dependencies.
  const char* metadata = R"json({"packages":[
    {"name":"a","id":"a-id","manifest_path":"/w/a/Cargo.toml","rust_version":"1.70",
     "dependencies":[{"name":"toolgate","rename":"tg-x","kind":null},
                     {"name":"toolgate","rename":null,"kind":"dev"},
                     {"name":"toolgate","rename":null,"kind":"build","target":"cfg(unix)"},
                     {"name":"other","rename":"toolgate2"}],
     "targets":[{"src_path":"/w/a/src/lib.rs","kind":["lib"]},
                {"src_path":"/w/a/build.rs","kind":["custom-build"]}]},
    {"name":"b","id":"b-id","manifest_path":"/w/b/Cargo.toml","rust_version":null,
     "dependencies":[],"targets":[]}],
    "workspace_members":["a-id","b-id"]})json";
  std::string error;
  const std::unique_ptr<json::Value> doc = json::parse(metadata, &error);
  ASSERT_TRUE(doc) << error;
  // With an empty selection the manifest path decides: it is that of `a`, so `a` alone is
  // returned.
  std::vector<Package> ps = packages_of(*doc, "/w/a/Cargo.toml", {}, &error);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].name, "a");
  EXPECT_EQ(*ps[0].rust_version, "1.70");
  // Names as Rust code writes them, so the hyphen of `tg-x` becomes an underscore. A name listed
  // twice appears once, and `toolgate2` is absent because the package behind it is `other`.
  EXPECT_EQ(ps[0].crates, (std::vector<std::string>{"toolgate", "tg_x"}));
  // Each target sees the entries of its kind: the build script the build
  // dependency alone, every other target the normal and the dev ones.
  EXPECT_EQ(ps[0].build_script, (std::vector<bool>{false, true}));
  // The entries themselves are all kept, even where two give the same crate name, because each has
  // its own kind and target.
  ASSERT_EQ(ps[0].toolgate.size(), 3u);
  EXPECT_EQ(ps[0].toolgate[1].kind, Dependency::Kind::Dev);
  EXPECT_EQ(*ps[0].toolgate[2].target, "cfg(unix)");
  EXPECT_EQ(crates_seen(ps[0], false), (std::vector<std::string>{"toolgate", "tg_x"}));
  EXPECT_EQ(crates_seen(ps[0], true), (std::vector<std::string>{"toolgate"}));
  EXPECT_TRUE(crates_seen(Package{}, false).empty());
  ps = packages_of(*doc, "/w/Cargo.toml", {}, &error);  // a virtual manifest: every member
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_FALSE(ps[1].rust_version);
  // As cargo takes -p and --workspace, from any member's manifest.
  ps = packages_of(*doc, "/w/a/Cargo.toml", Selection{{}, true}, &error);
  EXPECT_EQ(ps.size(), 2u);
  ps = packages_of(*doc, "/w/a/Cargo.toml", Selection{{"b"}, false}, &error);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(ps[0].name, "b");
  ps = packages_of(*doc, "/w/Cargo.toml", Selection{{"b", "a"}, false}, &error);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].name, "a");  // the workspace's order
  // One name that matches nothing fails the whole selection: `a` exists, yet the result is empty
  // and the error names `c`.
  EXPECT_TRUE(packages_of(*doc, "/w/Cargo.toml", Selection{{"a", "c"}, false}, &error).empty());
  EXPECT_EQ(error, "package ID specification `c` did not match any packages of the workspace");

  // Nesting is cut off at a limit and reported as an error, although the brackets here are
  // balanced.
  EXPECT_FALSE(json::parse(std::string(300, '[') + std::string(300, ']'), &error));
  EXPECT_EQ(error, "nested too deeply at byte 257");
  const std::unique_ptr<json::Value> text = json::parse(R"(["\u00e9\ud83d\ude00\n"])", &error);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->items[0].text, "\xC3\xA9\xF0\x9F\x98\x80\n");

  const struct {
    const char* text;
    bool ok;
    // Compared only where `ok` is true; in the refused rows the zeros are fillers. A bare `1`
    // reads as 1.0.
    uint16_t minor, patch;
  } versions[] = {{"1.70", true, 70, 0}, {"1.70.3", true, 70, 3}, {"1", true, 0, 0},
                  {"2.0", false, 0, 0},  {"1.x", false, 0, 0},    {"1.70.0.1", false, 0, 0},
                  {"1.", false, 0, 0},   {"1.65536", false, 0, 0}};
  for (const auto& v : versions) {
    const std::optional<Floor> f = parse_rust_version(v.text);
    ASSERT_EQ(f.has_value(), v.ok) << v.text;
    if (f) {
      // Packs both parts into one number so that one comparison covers them. A 16-bit patch stays
      // below 100000 and cannot run into the minor; the sum is an int, so minors in the table have
      // to stay at or below 21474.
      EXPECT_EQ(f->minor * 100000 + f->patch, v.minor * 100000 + v.patch) << v.text;
    }
  }
}

using testkit::Scratch;

// By the text of the paths where one lies under the other, as the listing's
// do; as lexically_relative has it otherwise.
TEST(Package, RelativePaths) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path("/") / "w" / "pkg";
  const struct {
    fs::path file;
    // Always with forward slashes. `/w/pkg2/a.rs` begins with the same letters as the root
    // `/w/pkg` but does not lie under it, so comparing text has to stop at a whole path component.
    const char* want;
  } cases[] = {
      {root / "src" / "lib.rs", "src/lib.rs"},
      {root, "."},
      {fs::path("/") / "w" / "pkg2" / "a.rs", "../pkg2/a.rs"},
      {fs::path("/") / "w" / "a.rs", "../a.rs"},
  };
  for (const auto& c : cases) EXPECT_EQ(relative_to(c.file, root), c.want) << c.file;
  // The root directory already ends in a separator, so nothing more may be cut from the file's
  // path than that.
  EXPECT_EQ(relative_to(root / "a.rs", fs::path("/")), "w/pkg/a.rs");
}

// The read checks the file it opened, whatever the listing saw.
TEST(Package, ReadsRegularFilesOnly) {
  namespace fs = std::filesystem;
  const Scratch scratch("audit-read");
  const fs::path& root = scratch.root();
  // The stream is a temporary, closed at the end of the statement, so the content is on disk
  // before the first read.
  std::ofstream(root / "a.rs", std::ios::binary) << "fn f() {}\n";
  std::ofstream(root / "empty.rs");
  fs::create_directory(root / "dir.rs");
  // Filled beforehand to show that a read replaces the buffer's content; the empty file below must
  // leave it empty.
  std::string text = "what the last file held";
  FileRead r = read_regular_file(root / "a.rs", 100, text);
  EXPECT_EQ(r.status, FileRead::Status::Read);
  EXPECT_EQ(text, "fn f() {}\n");
  r = read_regular_file(root / "empty.rs", 100, text);
  EXPECT_EQ(r.status, FileRead::Status::Read);
  EXPECT_EQ(text, "");
  // The limit is one byte less than the file's ten. The size reported is the file's own, not the
  // limit.
  r = read_regular_file(root / "a.rs", 9, text);
  EXPECT_EQ(r.status, FileRead::Status::TooLarge);
  EXPECT_EQ(r.size, 10u);
  std::vector<const char*> missing_files = {"missing.rs"};
  std::error_code link_error;
  // A link to nothing must fail like a name that does not exist. The error_code overload does not
  // throw, so a platform that refuses to make links just skips this name.
  fs::create_symlink(root / "missing.rs", root / "gone.rs", link_error);
  if (!link_error) missing_files.push_back("gone.rs");  // Windows may make none
  for (const char* missing : missing_files) {
    r = read_regular_file(root / missing, 100, text);
    EXPECT_EQ(r.status, FileRead::Status::Failed) << missing;
    EXPECT_EQ(r.why, std::make_error_code(std::errc::no_such_file_or_directory).message())
        << missing;
  }

  struct {
    fs::path path;
    const char* why;
  } others[] = {
      {root / "dir.rs", "it is a folder, not a regular file"},
#ifndef _WIN32
      {root / "link.rs", "it is a symbolic link, not a regular file"},
      {"/dev/null", "it is a device, not a regular file"},
      {root / "fifo.rs", "it is a FIFO, not a regular file"},
#endif
  };
#ifndef _WIN32
  // Links are resolved by the listing: one met at the read came after it.
  fs::create_symlink(root / "a.rs", root / "link.rs");
  // Opening a FIFO to read normally waits until some process opens it to write, and none does
  // here; this is the entry that could hang the test.
  ASSERT_EQ(mkfifo((root / "fifo.rs").c_str(), 0600), 0);
#endif
  for (const auto& other : others) {
    // Where a read blocks, the test fails rather than hangs: a writer that
    // comes and goes ends it.
    std::future<FileRead> pending = std::async(std::launch::async, [&] {
      // The task has a buffer of its own, as it runs on another thread.
      std::string t;
      return read_regular_file(other.path, 100, t);
    });
    // Giving up on the future is no way out: one made by std::async waits for its task when
    // destroyed, so a blocked read has to be released first.
    if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
#ifndef _WIN32
      // With O_NONBLOCK this open fails at once if nobody is reading, instead of blocking in turn.
      // If the reader is waiting, it lets its open return, and the close then gives it the end of
      // the file.
      const int writer = open(other.path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
#endif
      // Does not leave the function, so the result is still collected below and the remaining
      // paths are tried.
      ADD_FAILURE() << "reading " << other.path << " blocked";
    }
    const FileRead got = pending.get();
    EXPECT_EQ(got.status, FileRead::Status::NotRegular) << other.path;
    EXPECT_EQ(got.why, other.why) << other.path;
  }
}

}  // namespace
}  // namespace cli
}  // namespace toolgate
