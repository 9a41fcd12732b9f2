/*
 * Turns release numbers, dates and names into toolchains that can be installed, bounded by the
 * newest stable and nightly known. A Newest is made from a compiler's version by newest_after, and
 * two are merged by later; toolchain_named reads a user's name against it, and candidates_of picks
 * a toolchain for each class of compilers that a set of starts separates. Dates and release
 * numbers are converted through the six-week schedule, with nightlies two minors ahead of stable
 * and beta one ahead.
 */
#include "decide/toolchain.h"

#include <algorithm>

#include "decide/versions.h"

namespace toolgate {
namespace cli {

namespace {

// The point releases of Rust, as the last of each minor that had any: a
// class of compilers that only 1.Y.P reaches is installable where 1.Y.P
// was released. Known up to kKnownUpTo; of later minors only the newest
// stable's own patch is known, from the compiler that reports it.
struct Point {
  uint16_t minor;
  uint16_t patch;
};
constexpr Point kPoints[] = {
    {12, 1}, {15, 1}, {22, 1}, {24, 1}, {26, 2}, {27, 2}, {29, 2}, {30, 1}, {31, 1}, {34, 2},
    {41, 1}, {43, 1}, {44, 1}, {45, 2}, {52, 1}, {56, 1}, {58, 1}, {62, 1}, {66, 1}, {67, 1},
    {68, 2}, {71, 1}, {72, 1}, {74, 1}, {77, 2}, {80, 1}, {84, 1}, {85, 1},
};
constexpr uint16_t kKnownUpTo = 85;

constexpr int64_t kCycle = 42;
// How far into a cycle a nightly picked for a release number is dated.
constexpr int64_t kIntoCycle = 21;

int64_t day_of(Date d) { return days_from_civil(d.year, d.month, d.day); }

uint16_t minor_of(uint32_t key) { return static_cast<uint16_t>(key >> 16); }
uint16_t patch_of(uint32_t key) { return static_cast<uint16_t>(key & 0xFFFF); }

// Division rounded down for a positive `b`, where plain division rounds toward zero: -1 over 42
// gives -1, so a day before the reference day falls in the cycle before it.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The day the nightlies become 1.minor.
int64_t master_day(int64_t minor) { return release_day(minor - 2); }

// `YYYY-MM-DD` exactly, a real date.
std::optional<Date> date_named(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  unsigned n[3] = {0, 0, 0};
  // Offset and length of the year, month and day within the ten characters.
  const size_t at[3][2] = {{0, 4}, {5, 2}, {8, 2}};
  for (int i = 0; i < 3; ++i) {
    for (size_t k = at[i][0]; k < at[i][0] + at[i][1]; ++k) {
      if (s[k] < '0' || s[k] > '9') return std::nullopt;
      n[i] = n[i] * 10 + static_cast<unsigned>(s[k] - '0');
    }
  }
  const Date d{static_cast<uint16_t>(n[0]), static_cast<uint8_t>(n[1]), static_cast<uint8_t>(n[2])};
  // Digits alone do not make a date: 2019-02-31 gets this far and is refused here.
  if (!is_real_date(d)) return std::nullopt;
  return d;
}

std::optional<uint16_t> number(std::string_view s) {
  // Five digits are enough for 65535 and cannot overflow the 32-bit sum; 65536 to 99999 are
  // refused after the loop.
  if (s.empty() || s.size() > 5) return std::nullopt;
  uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (n > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(n);
}

// The release that names the stables in [a, b): a whole minor by its plain
// name where the class holds its last patch, else the first release in it.
std::optional<Toolchain> first_release(uint32_t a, uint32_t b, const Newest& newest) {
  const uint32_t n = newest.minor;
  // `b` is exclusive, hence `b - 1`, and the class must not be empty. The loop counts in 32 bits
  // so that it can step past minor 65535.
  for (uint32_t y = minor_of(a); y <= minor_of(b - 1) && y <= n; ++y) {
    const uint16_t minor = static_cast<uint16_t>(y);
    const uint32_t last = release_key(y, latest_patch(minor, newest));
    if (a <= last && last < b) {
      return Toolchain{release_text(minor, 0),
                       Version{Channel::Stable(), minor, static_cast<uint16_t>(patch_of(last))}};
    }
  }
  // No minor has its last patch in the class, so the patch is spelled out, even when it is 0. For
  // [1.45.0, 1.45.1) the last patch, 1.45.2, lies outside, and the pick is `1.45.0`, as plain
  // `1.45` stands for 1.45.2 here.
  for (uint32_t y = minor_of(a); y <= minor_of(b - 1) && y <= n; ++y) {
    const uint16_t minor = static_cast<uint16_t>(y);
    const uint32_t first = std::max(a, release_key(y, 0));
    if (first < b && patch_of(first) <= latest_patch(minor, newest)) {
      const uint16_t patch = static_cast<uint16_t>(patch_of(first));
      return Toolchain{"1." + std::to_string(y) + "." + std::to_string(patch),
                       Version{Channel::Stable(), minor, patch}};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string release_text(uint16_t minor, uint16_t patch) {
  return "1." + std::to_string(minor) + (patch ? "." + std::to_string(patch) : "");
}

// The inverse of master_day: nightlies become 1.3 on release_day(1), hence the 3. Day 41 after it
// still gives 3, day 42 gives 4, and the day before it gives 2. The result is clamped to what a
// minor can hold.
uint16_t nightly_minor(int64_t day) {
  const int64_t minor = 3 + floor_div(day - release_day(1), kCycle);
  return static_cast<uint16_t>(std::min<int64_t>(std::max<int64_t>(minor, 0), 0xFFFF));
}

Newest newest_stable(uint16_t minor, uint16_t patch) {
  return Newest{minor, patch, civil_from_days(master_day(int64_t{minor} + 2) + kIntoCycle)};
}

Newest newest_after(Version version) {
  const uint16_t m = version.minor;
  switch (version.channel.kind) {
    case Channel::Kind::Stable:
      return newest_stable(m, version.patch);
    case Channel::Kind::Beta:
      return newest_stable(static_cast<uint16_t>(m > 0 ? m - 1 : 0), 0);
    case Channel::Kind::Nightly: {
      Newest n = newest_stable(static_cast<uint16_t>(m > 1 ? m - 2 : 0), 0);
      n.nightly = version.channel.date;
      return n;
    }
    case Channel::Kind::Dev:
      break;
  }
  return newest_stable(static_cast<uint16_t>(m > 1 ? m - 2 : 0), 0);
}

// The higher (minor, patch) wins, and `a` wins a tie. The nightly is chosen apart from it, so a
// compiler with the older stable can still supply the date.
Newest later(const Newest& a, const Newest& b) {
  const bool a_first = a.minor != b.minor ? a.minor > b.minor : a.patch >= b.patch;
  Newest out = a_first ? a : b;
  // A nightly's own date, where it is of the nightly that follows that
  // stable, over the one the schedule gives.
  for (const Newest* n : {&a, &b}) {
    if (nightly_minor(day_of(n->nightly)) == out.minor + 2 &&
        day_of(n->nightly) > day_of(out.nightly)) {
      out.nightly = n->nightly;
    }
  }
  return out;
}

uint16_t latest_patch(uint16_t minor, const Newest& newest) {
  uint16_t patch = 0;
  for (const Point& p : kPoints) {
    if (p.minor == minor) patch = p.patch;
  }
  // The table and the reported compiler may each know the later patch of the newest minor, so the
  // greater counts. Other minors without an entry give 0.
  if (minor == newest.minor) patch = std::max(patch, newest.patch);
  return patch;
}

// Resolves a name to the version it stands for, without asking rustup. `error` is written on the
// paths that return nothing, and on no other.
std::optional<Toolchain> toolchain_named(std::string_view name, const Newest& newest,
                                         std::string* error) {
  const std::string shown(name);
  const uint16_t n = newest.minor;
  const int64_t last_nightly = day_of(newest.nightly);
  if (name == "stable") {
    return Toolchain{shown, Version{Channel::Stable(), n, latest_patch(n, newest)}};
  }
  if (name == "beta") return Toolchain{shown, Version{Channel::Beta(), uint16_t(n + 1), 0}};
  if (name == "nightly") {
    return Toolchain{shown,
                     Version{Channel::Nightly(newest.nightly), nightly_minor(last_nightly), 0}};
  }
  for (const char* channel : {"nightly-", "beta-", "stable-"}) {
    const std::string_view prefix(channel);
    if (name.substr(0, prefix.size()) != prefix) continue;
    const std::optional<Date> date = date_named(name.substr(prefix.size()));
    // A malformed date leaves the loop and ends at the general message about names below.
    if (!date) break;
    const int64_t day = day_of(*date);
    if (day > last_nightly) {
      *error = "`" + shown + "` is dated after the newest nightly known, of " +
               date_text(newest.nightly) + " (see `--up-to`)";
      return std::nullopt;
    }
    const uint16_t minor = nightly_minor(day);
    if (prefix == "nightly-") return Toolchain{shown, Version{Channel::Nightly(*date), minor, 0}};
    // On a given day beta is one minor behind nightly and stable two, so a day in the 1.87 nightly
    // cycle gives beta 1.86 and stable 1.85.
    if (prefix == "beta-")
      return Toolchain{shown, Version{Channel::Beta(), uint16_t(minor - 1), 0}};
    const uint16_t stable = static_cast<uint16_t>(minor - 2);
    return Toolchain{shown, Version{Channel::Stable(), stable, latest_patch(stable, newest)}};
  }
  if (name.substr(0, 2) == "1.") {
    const std::string_view rest = name.substr(2);
    const size_t dot = rest.find('.');
    const std::optional<uint16_t> minor = number(rest.substr(0, dot));
    // Without a patch the name means the last one known, so `1.68` is 1.68.2. The 0 used for an
    // unreadable minor has no effect, since the check below needs both numbers.
    const std::optional<uint16_t> patch = dot == std::string_view::npos
                                              ? latest_patch(minor.value_or(0), newest)
                                              : number(rest.substr(dot + 1));
    if (minor && patch) {
      // Between the end of the table and the newest stable, patches are not known, so the one
      // written is accepted. With 1.90 the newest, `1.88.3` passes, while `1.45.3` and `1.91` are
      // refused.
      const bool unknown = *minor > kKnownUpTo && *minor != n;
      if (*minor > n || (!unknown && *patch > latest_patch(*minor, newest))) {
        *error = "`" + shown + "` is not released: the newest stable known is " +
                 release_text(n, latest_patch(n, newest)) + " (see `--up-to`)";
        return std::nullopt;
      }
      return Toolchain{shown, Version{Channel::Stable(), *minor, *patch}};
    }
  }
  *error = "`" + shown +
           "` is no toolchain name that rustup takes: `1.70`, `1.70.1`, `stable`, `beta`, "
           "`nightly` or `nightly-YYYY-MM-DD`";
  return std::nullopt;
}

// Gives the stables from the floor up, then beta, then the nightlies by date. Each key opens a
// class that runs up to the next key, and a class without a known release is passed over.
std::vector<Toolchain> candidates_of(const Starts& starts, Floor low, const Newest& newest) {
  const uint16_t n = newest.minor;
  const uint32_t floor_key = release_key(low.minor, low.patch);
  const uint32_t stable_key = release_key(n, latest_patch(n, newest));
  std::vector<uint32_t> keys{floor_key};
  for (uint32_t k : starts.keys) {
    // The floor is in the list already, so an equal key would only repeat it, and minors past the
    // newest stable have no stable to offer.
    if (k > floor_key && minor_of(k) <= n) keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  std::vector<Toolchain> out;
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint32_t a = keys[i];
    // The last class ends just past the highest patch the newest minor can have.
    const uint32_t b = i + 1 < keys.size() ? keys[i + 1] : release_key(n, 0xFFFF) + 1;
    const bool holds_stable = a <= stable_key && stable_key < b;
    const Toolchain stable{"stable", Version{Channel::Stable(), n, patch_of(stable_key)}};
    // The class of `stable` goes by that name; the rust-version's own class
    // keeps its number beside it all the same, even where they are one
    // class: the oldest compiler is tested apart, and stays pinned when
    // stable moves on.
    if (!holds_stable || i == 0) {
      if (const std::optional<Toolchain> pick = first_release(a, b, newest)) out.push_back(*pick);
    }
    if (holds_stable) out.push_back(stable);
  }
  out.push_back(Toolchain{"beta", Version{Channel::Beta(), uint16_t(n + 1), 0}});

  // Nightlies: one axis, their dates, along which the release number
  // steps at each cycle.
  const int64_t first_day = master_day(int64_t{low.minor} + (low.patch ? 1 : 0));
  // Nightlies are x.y.0, so a floor or key with a patch is first met by the next minor: 1.70.1
  // starts with the 1.71 nightlies. The same step is made for the keys below.
  const int64_t last_day = day_of(newest.nightly);
  struct Boundary {
    int64_t day;
    bool dated;  // a selector's own date, which is where its class starts
  };
  std::vector<Boundary> bounds{{first_day, false}};
  for (int64_t d : starts.days) {
    if (d > first_day && d <= last_day) bounds.push_back({d, true});
  }
  for (uint32_t k : keys) {
    const int64_t d = master_day(int64_t{minor_of(k)} + (patch_of(k) ? 1 : 0));
    if (d > first_day && d <= last_day) bounds.push_back({d, false});
  }
  std::sort(bounds.begin(), bounds.end(), [](const Boundary& x, const Boundary& y) {
    // On a shared day the dated boundary sorts first and is the one that std::unique keeps, so a
    // selector's own date is still tested on the exact day.
    return x.day != y.day ? x.day < y.day : x.dated > y.dated;
  });
  bounds.erase(std::unique(bounds.begin(), bounds.end(),
                           [](const Boundary& x, const Boundary& y) { return x.day == y.day; }),
               bounds.end());
  for (size_t i = 0; i < bounds.size(); ++i) {
    const int64_t a = bounds[i].day;
    // Only the first boundary can lie past the last day, as the others were filtered; the floor is
    // then too new for any nightly known, and none is added.
    if (a > last_day) break;
    const int64_t b = i + 1 < bounds.size() ? bounds[i + 1].day : last_day + 1;
    // The last class holds the newest nightly, which goes by its plain name.
    if (b > last_day) {
      out.push_back(Toolchain{
          "nightly", Version{Channel::Nightly(newest.nightly), nightly_minor(last_day), 0}});
      break;
    }
    // A dated class is entered on its first day, the day the selector's answer can change. Other
    // classes are entered further in, but never at or past `b`: 84 days give 21, 42 days give 20,
    // and a single day gives 0.
    const int64_t day = bounds[i].dated ? a : a + std::min<int64_t>(kIntoCycle, (b - a - 1) / 2);
    const Date date = civil_from_days(day);
    out.push_back(Toolchain{"nightly-" + date_text(date),
                            Version{Channel::Nightly(date), nightly_minor(day), 0}});
  }
  return out;
}

}  // namespace cli
}  // namespace toolgate
