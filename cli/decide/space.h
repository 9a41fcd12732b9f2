// Deciding a selector over every compiler that a package's rust-version
// allows, rather than against one: the audit's `always` and `never`.
//
// The compilers allowed are every version 1.Y.Z at or above the rust-version
// (cargo compares the numbers and ignores the channel), on every channel, and
// for a nightly any date. Every test a selector makes looks at one coordinate
// of a compiler: its release number in the order of (minor, patch), or a
// nightly's date, or its channel. So the selector cannot tell apart two
// compilers of one channel whose numbers lie between the same two bounds it
// names, and whose dates too; one compiler of each such class decides for the
// whole class, and a class is entered at its lowest point. The
// representatives are those lowest points.
//
// Nightlies can be narrowed further by the six-week release schedule: 1.Y is
// released on 2015-06-25 + 42 × (Y - 1) days, and a 1.Y.0 nightly is published
// while 1.Y is on master, between the releases of 1.(Y-2) and 1.(Y-1). Taken
// with three weeks to spare at either end, the window of each release overlaps
// the next one's, which keeps the lowest-point argument sound (the proof is
// beside `representatives` in space.cpp). A verdict is reported as resting on
// the schedule when it would not hold without it.
#ifndef TOOLGATE_CLI_DECIDE_SPACE_H_
#define TOOLGATE_CLI_DECIDE_SPACE_H_

#include <cstdint>  // int64_t, uint16_t
#include <optional>
#include <vector>

#include "cargo/settings.h"
#include "date.h"
#include "expr.h"
#include "version.h"

namespace toolgate {
namespace cli {

// Days since 1970-01-01 in the proleptic Gregorian calendar, and back.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
Date civil_from_days(int64_t days);
bool is_real_date(Date date);

// The days on which a 1.minor.0 nightly can have been published.
struct Window {
  int64_t first;
  int64_t last;
};
Window nightly_window(uint16_t minor);

// The day on which 1.minor is released, by the schedule.
int64_t release_day(int64_t minor);

// Release numbers in the order the selectors compare them: minor, then patch.
constexpr uint32_t release_key(uint32_t minor, uint32_t patch) { return minor << 16 | patch; }

// The points at which a selector's tests change their answer: for each
// test, the lowest release (as `release_key`) or day of every range it
// answers alike. Added to `out`, unsorted, so that the starts of many
// selectors can be gathered in one.
struct Starts {
  std::vector<uint32_t> keys;
  std::vector<int64_t> days;
};
void collect_starts(const Expr& expr, Starts& out);

// Whether cargo would build a package of this rust-version with `version`;
// with `schedule`, a nightly must also be dated within its release's window.
bool allowed(Version version, Floor floor, bool schedule);

// Compilers enough to decide `expr` over all those `allowed`: each class of
// compilers that the selector cannot tell apart has one here, and every one
// here is allowed.
std::vector<Version> representatives(const Expr& expr, Floor floor, bool schedule);

enum class Verdict : uint8_t { Always, Never, Depends };

struct Decision {
  Verdict verdict;
  // The verdict holds only because of the release schedule.
  bool schedule;
};

Decision decide(const Expr& expr, Floor floor);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_DECIDE_SPACE_H_
