// Today's date, shown as the example in messages about malformed dates.
#ifndef TOOLGATE_TIME_H_
#define TOOLGATE_TIME_H_

#include <stdint.h>  // int64_t

#include "arena.h"
#include "date.h"

namespace toolgate {
namespace time {

// The UTC date of a Unix time, for 2016-03-01 up to the end of year 65535;
// nothing outside that range. Knows only the four-year leap rule.
Option<Date> civil_date(int64_t unix_seconds);

// Nothing for the library's own test package, whose messages must not change
// from day to day, and nothing for a clock outside the range above.
Option<Date> try_today();
// `try_today`, or 2020-02-25.
Date today();

}  // namespace time
}  // namespace toolgate

#endif  // TOOLGATE_TIME_H_
