/*
 * Turns a compiler version that was typed, or pasted from `rustc -V`, into a Version, and writes
 * versions and dates back as text. parse_version reads from left to right through one shrinking
 * view: small helpers take what they recognise off its front, so the order of the calls is the
 * grammar, and text left over at the end is an error. The typed and the pasted form share the
 * release number, then differ in what may follow it and in what a nightly's date means.
 */
#include "decide/versions.h"

#include <cstdio>  // snprintf

#include "decide/space.h"

namespace toolgate {
namespace cli {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Leading decimal digits of `s` as a number of at most `max`, taken off `s`.
std::optional<uint32_t> take_number(std::string_view& s, uint32_t max) {
  // Ten digits are enough for 4294967295, the largest `max` passed here, and cannot overflow the
  // 64-bit value. An eleventh digit stays in `s` for the caller to trip over. On failure `s` is
  // untouched.
  size_t n = 0;
  uint64_t value = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9' && n < 10) {
    value = value * 10 + static_cast<uint64_t>(s[n] - '0');
    ++n;
  }
  if (n == 0 || value > max) return std::nullopt;
  s.remove_prefix(n);
  return static_cast<uint32_t>(value);
}

bool take(std::string_view& s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Zero padding is not required: `2026-5-2` reads as `2026-05-02`. The limits on each part keep the
// casts below lossless; is_real_date then judges the three together. On failure `s` may already be
// partly consumed.
std::optional<Date> take_date(std::string_view& s) {
  const auto year = take_number(s, 9999);
  if (!year || !take(s, "-")) return std::nullopt;
  const auto month = take_number(s, 12);
  if (!month || !take(s, "-")) return std::nullopt;
  const auto day = take_number(s, 31);
  if (!day) return std::nullopt;
  const Date date{static_cast<uint16_t>(*year), static_cast<uint8_t>(*month),
                  static_cast<uint8_t>(*day)};
  if (!is_real_date(date)) return std::nullopt;
  return date;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text, std::string* error) {
  std::string_view s = trim(text);
  const std::string shown(text);
  // Writes through `error` unchecked, so it must not be null; on success it is left alone.
  auto bad = [&](const std::string& why) {
    *error = "cannot read version `" + shown + "`: " + why +
             "; write it as rustc does: 1.69.0, 1.96.0-beta.3, 1.97.0-nightly (2026-05-20), "
             "1.98.0-dev, or paste what `rustc -V` prints";
    return std::nullopt;
  };
  // What `rustc -V` prints, pasted whole: `rustc 1.70.0 (90c541806 2023-05-31)`.
  // Its parentheses hold the commit, whose date is a nightly's less one day.
  const bool from_rustc = take(s, "rustc ");
  if (from_rustc) s = trim(s);
  if (!take(s, "1.")) return bad("it must start with `1.`");
  const auto minor = take_number(s, 0xFFFF);
  if (!minor) return bad("expected 1.Y.Z");
  // `1.70` is 1.70.0, as cargo reads a rust-version.
  std::optional<uint32_t> patch = 0;
  if (take(s, ".")) {
    patch = take_number(s, 0xFFFF);
    // Without a patch, a channel may still follow directly, as in `1.70-beta`, but `1.70x` stops
    // here.
    if (!patch) return bad("expected 1.Y.Z");
  } else if (!s.empty() && s.front() != ' ' && s.front() != '-') {
    return bad("expected 1.Y.Z");
  }
  Version v{Channel::Stable(), static_cast<uint16_t>(*minor), static_cast<uint16_t>(*patch)};
  // The commit of `rustc -V`, `(HASH DATE)`, or nothing at all.
  std::optional<Date> commit;
  // Takes its own copy of the view, so `s` is still whole for the error message. An empty rest
  // counts as success with `commit` unset, which a caller that needs the date must check for
  // itself.
  auto commit_part = [&](std::string_view rest) -> bool {
    rest = trim(rest);
    if (rest.empty()) return true;
    if (!take(rest, "(")) return false;
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos) return false;
    rest.remove_prefix(space + 1);
    rest = trim(rest);
    commit = take_date(rest);
    return commit && take(rest, ")") && trim(rest).empty();
  };
  // Tests for a dash at the very front, since the commit's date has dashes of its own: `
  // (90c541806 2023-05-31)` is a stable release.
  if (from_rustc && s.find('-') != 0) {
    if (!commit_part(s)) return bad("expected `(HASH YYYY-MM-DD)` after the release");
    return v;
  }
  if (s.empty()) return v;
  if (take(s, "-beta")) {
    // The number must be there after the dot, but its value is dropped.
    if (take(s, ".") && !take_number(s, 0xFFFFFFFFu))
      return bad("expected a number after `-beta.`");
    if (from_rustc ? !commit_part(s) : !s.empty())
      return bad("unexpected `" + std::string(s) + "`");
    v.channel = Channel::Beta();
    return v;
  }
  if (take(s, "-dev")) {
    if (from_rustc ? !commit_part(s) : !s.empty())
      return bad("unexpected `" + std::string(s) + "`");
    v.channel = Channel::Dev();
    return v;
  }
  // Must come before the typed form below, which would try to read the commit hash as a date. A
  // commit of 2023-12-31 gives the nightly of 2024-01-01.
  if (from_rustc && take(s, "-nightly")) {
    if (!commit_part(s) || !commit) {
      return bad("a nightly's `rustc -V` ends in `(HASH YYYY-MM-DD)`, the date of its commit");
    }
    // Published the day after its newest commit, as the probe takes it.
    v.channel = Channel::Nightly(
        civil_from_days(days_from_civil(commit->year, commit->month, commit->day) + 1));
    return v;
  }
  if (take(s, "-nightly")) {
    s = trim(s);
    // The parentheses are optional, but one that opens must close. This date already names the
    // nightly, so no day is added.
    const bool paren = take(s, "(");
    s = trim(s);
    if (s.empty()) return bad("a nightly needs the date it is named by, as in `(2026-05-20)`");
    const std::optional<Date> date = take_date(s);
    if (!date) return bad("expected the nightly's date as YYYY-MM-DD, a day of the calendar");
    s = trim(s);
    if (paren && !take(s, ")")) return bad("expected `)` after the date");
    if (!s.empty()) return bad("unexpected `" + std::string(s) + "`");
    v.channel = Channel::Nightly(*date);
    return v;
  }
  return bad("the channel is `-beta`, `-beta.N`, `-nightly (DATE)` or `-dev`");
}

std::string date_text(Date date) {
  char buf[32];
  // The padding keeps each date in one fixed form, such as `2026-05-02`.
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{date.year}, unsigned{date.month},
                unsigned{date.day});
  return buf;
}

std::string version_text(Version v) {
  std::string out = "1." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  switch (v.channel.kind) {
    case Channel::Kind::Stable:
      return out;
    case Channel::Kind::Beta:
      return out + "-beta";
    case Channel::Kind::Nightly:
      return out + "-nightly (" + date_text(v.channel.date) + ")";
    case Channel::Kind::Dev:
      return out + "-dev";
  }
  // Reached only when `kind` holds none of the values listed above.
  return out;
}

}  // namespace cli
}  // namespace toolgate
