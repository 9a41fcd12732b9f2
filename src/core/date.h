// Calendar dates: the nightlies' names, and today's date in messages.
#ifndef TOOLGATE_DATE_H_
#define TOOLGATE_DATE_H_

#include <stdint.h>  // uint16_t, uint8_t, int8_t

#include "arena.h"
#include "error.h"
#include "iter.h"
#include "proc_macro.h"

namespace toolgate {

enum class Ordering : int8_t { Less = -1, Equal = 0, Greater = 1 };

// Holds any value that fits its fields; producers decide what is valid.
struct Date {
  uint16_t year;
  uint8_t month;
  uint8_t day;
};

constexpr bool operator==(Date a, Date b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}
constexpr bool operator!=(Date a, Date b) { return !(a == b); }
constexpr Ordering cmp(Date a, Date b) {
  if (a.year != b.year) return a.year < b.year ? Ordering::Less : Ordering::Greater;
  if (a.month != b.month) return a.month < b.month ? Ordering::Less : Ordering::Greater;
  if (a.day != b.day) return a.day < b.day ? Ordering::Less : Ordering::Greater;
  return Ordering::Equal;
}

namespace date {

// At least `width` (at most 8) digits of `value` (below 10^8), zero-padded,
// at `out`; returns the end.
char* put_decimal(char* out, unsigned value, int width);

// YYYY-MM-DD, zero-padded to at least those widths, never cut.
Str to_string(Arena& arena, Date date);

// `year - month - day` as three literals and two `-`; no calendar check.
Option<Date> try_parse(IterImpl& iter);
// As `try_parse`, with any failure reported over the whole of `group`.
Result<Date> parse(const proc_macro::TokenTree& group, IterImpl& iter);

}  // namespace date
}  // namespace toolgate

#endif  // TOOLGATE_DATE_H_
