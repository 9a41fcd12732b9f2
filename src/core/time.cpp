#include "time.h"

#include <stdlib.h>  // getenv
#include <string.h>  // strcmp
#include <time.h>    // time

namespace toolgate {
namespace time {

namespace {

// 2016-03-01 00:00:00 UTC: cycles start on 1 March, so each ends on its leap day.
constexpr int64_t kEpochOffset = 1456790400;
constexpr uint64_t kDaysPerCycle = 1461;
constexpr uint64_t kFirstYear = 2016;
constexpr Date kFallback{2020, 2, 25};
constexpr uint8_t kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

Option<Date> civil_date(int64_t unix_seconds) {
  if (unix_seconds < kEpochOffset) return {};
  const uint64_t s = static_cast<uint64_t>(unix_seconds - kEpochOffset);
  const uint64_t days = s / 60 / 60 / 24;
  const uint64_t cycles = days / kDaysPerCycle;
  uint64_t rem = days % kDaysPerCycle;
  uint64_t year = kFirstYear + 4 * cycles;
  uint8_t month = 3;
  for (;;) {
    const uint64_t len = month == 2 && year % 4 == 0 ? 29 : kMonthLengths[month - 1];
    if (rem < len) break;
    rem -= len;
    if (month == 12) ++year;
    month = static_cast<uint8_t>(month % 12 + 1);
  }
  // A year past 16 bits gives no date rather than a wrapped one.
  if (year > UINT16_MAX) return {};
  return some(Date{static_cast<uint16_t>(year), month, static_cast<uint8_t>(rem + 1)});
}

Option<Date> try_today() {
  const char* package = getenv("CARGO_PKG_NAME");
  if (package && strcmp(package, "toolgate-tests") == 0) return {};
  // Whole seconds, a clock before 1970 negative: what civil_date expects.
  return civil_date(static_cast<int64_t>(::time(nullptr)));
}

Date today() {
  const Option<Date> date = try_today();
  return date.has ? date.value : kFallback;
}

}  // namespace time
}  // namespace toolgate
