#include "decide/space.h"

#include <algorithm>

namespace toolgate {
namespace cli {

namespace {

using Key = uint32_t;
constexpr Key key(uint32_t minor, uint32_t patch) { return release_key(minor, patch); }
constexpr Key kMaxKey = key(0xFFFF, 0xFFFF);
constexpr uint16_t minor_of(Key k) { return static_cast<uint16_t>(k >> 16); }
constexpr uint16_t patch_of(Key k) { return static_cast<uint16_t>(k & 0xFFFF); }

constexpr int64_t kCycle = 42;  // days between two releases
constexpr int64_t kSlack = 21;  // days granted at either end of a nightly's window

// The first and last dates a Date can hold and a calendar has.
const int64_t kFirstDay = days_from_civil(0, 1, 1);
const int64_t kLastDay = days_from_civil(0xFFFF, 12, 31);

unsigned days_in_month(int64_t year, unsigned month) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The first real date at or after `date` in the order that selectors compare
// dates (year, month, day: 2019-02-31 lies between 2019-02-28 and 2019-03-01).
std::optional<int64_t> first_real_day(Date date) {
  int64_t year = date.year;
  unsigned month = date.month;
  unsigned day = date.day;
  if (month == 0) month = 1, day = 1;
  if (month > 12) ++year, month = 1, day = 1;
  if (day == 0) day = 1;
  if (day > days_in_month(year, month)) {
    day = 1;
    if (++month > 12) ++year, month = 1;
  }
  if (year > 0xFFFF) return std::nullopt;
  return days_from_civil(year, month, day);
}

// The smallest minor whose window reaches `day`, if any.
std::optional<uint16_t> first_minor_reaching(int64_t day) {
  // nightly_window(Y).last = release_day(Y - 1) + kSlack >= day
  const int64_t gap = day - kSlack - release_day(1);
  int64_t minor = 2 + (gap >= 0 ? (gap + kCycle - 1) / kCycle : -((-gap) / kCycle));
  if (minor < 0) minor = 0;
  if (minor > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(minor);
}

}  // namespace

void collect_starts(const Expr& e, Starts& out) {
  switch (e.kind) {
    case Expr::Kind::Stable:
    case Expr::Kind::Beta:
    case Expr::Kind::Nightly:
      return;
    case Expr::Kind::NightlyDate:
      // A date that is no real day matches no nightly; the day after a
      // real one is where matching stops.
      if (is_real_date(e.date)) {
        const int64_t day = days_from_civil(e.date.year, e.date.month, e.date.day);
        out.days.push_back(day);
        out.days.push_back(day + 1);
      }
      return;
    case Expr::Kind::Since:
    case Expr::Kind::Before:
      if (e.bound.kind == Bound::Kind::Nightly) {
        if (auto day = first_real_day(e.bound.date)) out.days.push_back(*day);
      } else {
        const Release& r = e.bound.release;
        out.keys.push_back(key(r.minor, r.patch.has ? r.patch.value : 0));
      }
      return;
    case Expr::Kind::StableRelease: {
      const Release& r = e.release;
      if (r.patch.has) {
        const Key k = key(r.minor, r.patch.value);
        out.keys.push_back(k);
        if (k < kMaxKey) out.keys.push_back(k + 1);
      } else {
        out.keys.push_back(key(r.minor, 0));
        if (r.minor < 0xFFFF) out.keys.push_back(key(r.minor + 1u, 0));
      }
      return;
    }
    case Expr::Kind::Not:
    case Expr::Kind::Any:
    case Expr::Kind::All:
      for (const Expr& operand : e.operands) collect_starts(operand, out);
      return;
  }
}

namespace {

template <class T>
void sort_unique(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

Version at(Channel channel, Key k) { return Version{channel, minor_of(k), patch_of(k)}; }

}  // namespace

int64_t release_day(int64_t minor) { return days_from_civil(2015, 6, 25) + kCycle * (minor - 1); }

int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

Date civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Date{static_cast<uint16_t>(y + (m <= 2)), static_cast<uint8_t>(m),
              static_cast<uint8_t>(d)};
}

bool is_real_date(Date date) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= days_in_month(date.year, date.month);
}

Window nightly_window(uint16_t minor) {
  return Window{release_day(int64_t{minor} - 2) - kSlack, release_day(int64_t{minor} - 1) + kSlack};
}

bool allowed(Version version, Floor floor, bool schedule) {
  if (key(version.minor, version.patch) < key(floor.minor, floor.patch)) return false;
  if (version.channel.kind != Channel::Kind::Nightly) return true;
  if (!is_real_date(version.channel.date)) return false;
  if (!schedule) return true;
  const Date d = version.channel.date;
  const int64_t day = days_from_civil(d.year, d.month, d.day);
  const Window w = nightly_window(version.minor);
  return w.first <= day && day <= w.last;
}

// Why these suffice. Stable, beta and dev compilers differ only in their
// release key, and every test is constant on each range between two
// consecutive starts, so the floor and the starts above it meet every range.
// Nightlies have a key and a day: a class is a key range I (lowest point ka,
// of minor Ya) times a day range J (lowest day da). Without the schedule the
// allowed set is the product, so the pairs of lowest points suffice. With it,
// take any allowed nightly (Y0, d0) in I × J and let
//   d* = max(da, first(Ya)),  Y* = max(Ya, first minor whose window reaches d*).
// Windows rise with Y, so first(Ya) <= first(Y0) <= d0, hence da <= d* <= d0 and
// d* is in J; and Y0's window reaches d0 >= d*, so Ya <= Y* <= Y0 and a point
// of minor Y* is in I: ka itself, or (Y*, 0) when Y* > Ya. d* is within Y*'s
// window: it reaches d* by choice of Y*, and when Y* > Ya the window before it
// ends before d*, while each window starts no later than the day after the
// previous one ends. So (ka, first(Ya)), (ka, d) for each day start d in ka's
// window, and ((first minor reaching d, 0), d) for each day start d meet
// every class that holds an allowed nightly.
std::vector<Version> representatives(const Expr& expr, Floor floor, bool schedule) {
  Starts starts;
  collect_starts(expr, starts);
  const Key low = key(floor.minor, floor.patch);
  std::vector<Key> keys{low};
  for (Key k : starts.keys) {
    if (k >= low) keys.push_back(k);
  }
  sort_unique(keys);
  std::vector<int64_t> days{kFirstDay};
  for (int64_t d : starts.days) {
    if (d >= kFirstDay && d <= kLastDay) days.push_back(d);
  }
  sort_unique(days);

  std::vector<Version> out;
  for (Key k : keys) {
    out.push_back(at(Channel::Stable(), k));
    out.push_back(at(Channel::Beta(), k));
    out.push_back(at(Channel::Dev(), k));
  }
  auto nightly = [&](Key k, int64_t day) {
    const Version v = at(Channel::Nightly(civil_from_days(day)), k);
    if (day >= kFirstDay && day <= kLastDay && allowed(v, floor, schedule)) out.push_back(v);
  };
  if (!schedule) {
    for (Key k : keys) {
      for (int64_t d : days) nightly(k, d);
    }
    return out;
  }
  for (Key k : keys) {
    const Window w = nightly_window(minor_of(k));
    nightly(k, std::max(w.first, kFirstDay));
    for (auto it = std::lower_bound(days.begin(), days.end(), w.first);
         it != days.end() && *it <= w.last; ++it) {
      nightly(k, *it);
    }
  }
  for (int64_t d : days) {
    if (auto minor = first_minor_reaching(d)) nightly(key(*minor, 0), d);
  }
  return out;
}

namespace {

Verdict over(const Expr& expr, const std::vector<Version>& versions) {
  bool some_true = false;
  bool some_false = false;
  for (const Version& v : versions) {
    (expr.eval(v) ? some_true : some_false) = true;
    if (some_true && some_false) return Verdict::Depends;
  }
  return some_false ? Verdict::Never : Verdict::Always;
}

}  // namespace

Decision decide(const Expr& expr, Floor floor) {
  const Verdict with = over(expr, representatives(expr, floor, true));
  if (with == Verdict::Depends) return Decision{with, false};
  const Verdict without = over(expr, representatives(expr, floor, false));
  return Decision{with, without != with};
}

}  // namespace cli
}  // namespace toolgate
