// Today's date: the calendar arithmetic at fixed instants, and the hook that
// pins the date for the library's own test package.
#include <chrono>
#include <cstdint>
#include <cstdlib>  // getenv
#include <ctime>    // tzset
#include <string>

#include "bound.h"
#include "common.h"
#include "date.h"
#include "iter.h"
#include "time.h"

namespace toolgate {
namespace testkit {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t k20160301 = 1456790400;

std::string text(Option<Date> d) { return d.has ? date_text(d.value) : "nothing"; }

TEST(CivilDate, AtFixedInstants) {
  struct {
    int64_t unix_seconds;
    const char* want;
  } cases[] = {
      {k20160301, "2016-03-01"},
      {k20160301 - 1, "nothing"},
      {0, "nothing"},
      {-1, "nothing"},
      {INT64_MIN, "nothing"},
      {1577836799, "2019-12-31"},  // 23:59:59
      {1577836800, "2020-01-01"},
      {1582588800, "2020-02-25"},
      {1582934400, "2020-02-29"},  // the first cycle's leap day, its last day
      {1583020800, "2020-03-01"},  // the second cycle's first day
      {1677542400, "2023-02-28"},
      {1677542400 + kDay, "2023-03-01"},
      {1709164800 - 1, "2024-02-28"},
      {1709164800, "2024-02-29"},
      {1709164800 + kDay - 1, "2024-02-29"},
      {1709164800 + kDay, "2024-03-01"},
      {1719790200, "2024-06-30"},  // 23:30 UTC
      {1719791999, "2024-06-30"},
      {1719792000, "2024-07-01"},
      {4107456000, "2100-02-28"},
      // The four-year rule only: 2100 counts as a leap year, so from 1 March
      // 2100 on the date runs one day behind the calendar.
      {4107456000 + kDay, "2100-02-29"},
      {4107456000 + 2 * kDay, "2100-03-01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(time::civil_date(c.unix_seconds)), c.want) << c.unix_seconds;
  }
}

TEST(CivilDate, YearsPast16BitsGiveNothing) {
  // Four-year cycles of 1461 days from 2016-03-01; the year 65535 is the last.
  auto at_year_start = [](int64_t year) {
    int64_t cycles = (year - 2016) / 4;
    return k20160301 + cycles * 1461 * kDay;  // 1 March of `year`, year % 4 == 0
  };
  EXPECT_EQ(text(time::civil_date(at_year_start(65532))), "65532-03-01");
  // 1 March 65532 + 365 + 366 + ... : the last day of 65535 is 31 December.
  const int64_t end_of_65535 = at_year_start(65536) - 60 * kDay - 1;  // 65535-12-31 23:59:59
  EXPECT_EQ(text(time::civil_date(end_of_65535)), "65535-12-31");
  EXPECT_EQ(text(time::civil_date(end_of_65535 + 1)), "nothing");
  EXPECT_EQ(text(time::civil_date(at_year_start(65536))), "nothing");
  EXPECT_EQ(text(time::civil_date(at_year_start(131072))), "nothing");  // would wrap to 0
  EXPECT_EQ(text(time::civil_date(INT64_MAX)), "nothing");
}

// Sets CARGO_PKG_NAME for one test and puts back what main.cpp set.
class PackageName {
 public:
  explicit PackageName(const char* value) { set_env("CARGO_PKG_NAME", value); }
  ~PackageName() { set_env("CARGO_PKG_NAME", kPinned); }

 private:
  static constexpr const char* kPinned = "toolgate-tests";
};

Option<Date> clock_date() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return time::civil_date(std::chrono::floor<std::chrono::seconds>(now).count());
}

TEST(Today, PinnedForTheTestPackageOnly) {
  {
    PackageName pkg("toolgate-tests");
    EXPECT_EQ(text(time::try_today()), "nothing");
    EXPECT_EQ(date_text(time::today()), "2020-02-25");
  }
  const char* values[] = {
      "toolgate-testsX",    "Toolgate-tests",     "toolgate-test",    "toolgate", "",
      "toolgate-tests\xff", "\xfftoolgate-tests", "toolgate-tests\n", nullptr};
  for (const char* value : values) {
    PackageName pkg(value);
    Option<Date> before = clock_date();
    Option<Date> today = time::try_today();
    Date fallback_or_today = time::today();
    Option<Date> after = clock_date();
    ASSERT_TRUE(before.has);
    const char* label = value ? value : "(unset)";
    // Two reads of the clock straddle the call, in case midnight falls between.
    EXPECT_TRUE(text(today) == text(before) || text(today) == text(after)) << label;
    EXPECT_TRUE(date_text(fallback_or_today) == text(before) ||
                date_text(fallback_or_today) == text(after))
        << label;
  }
}

// Whatever the machine's zone, the date is UTC's: between them, these two
// zones disagree with UTC about the date at every hour of the day.
TEST(Today, IsTheUtcDate) {
  PackageName pkg(nullptr);
  const char* old_tz = std::getenv("TZ");
  std::string saved = old_tz ? old_tz : "";
  for (const char* zone : {"UTC-14", "UTC+12"}) {
    set_env("TZ", zone);
    tzset();
    Option<Date> before = clock_date();
    std::string today = text(time::try_today());
    Option<Date> after = clock_date();
    EXPECT_TRUE(today == text(before) || today == text(after)) << zone << ": " << today;
  }
  set_env("TZ", old_tz ? saved.c_str() : nullptr);
  tzset();
}

// Outside the test package, the messages show the clock's date.
TEST(Today, ShownInDateMessages) {
  PackageName pkg(nullptr);
  struct {
    const char* arg;
    const char* prefix;
  } cases[] = {
      {"( 2019 )", "expected nightly date, like "},
      {"( x )", "expected rustc release number like 1.31, or nightly date like "},
  };
  for (const auto& c : cases) {
    const std::string prefix = c.prefix;
    Arena arena;
    Source src(c.arg);
    const proc_macro::TokenTree& group = src.group("(");
    IterImpl iter(arena, group.stream);
    std::string before = text(clock_date());
    Result<Bound> r = bound::parse(group, iter);
    std::string after = text(clock_date());
    ASSERT_FALSE(r.ok);
    const std::string msg = str(r.error.msg);
    EXPECT_TRUE(msg == prefix + before || msg == prefix + after) << msg;
  }
}

}  // namespace
}  // namespace testkit
}  // namespace toolgate
