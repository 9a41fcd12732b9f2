/*
 * Turns compiler version text into a `Version` and back. The parser keeps a view of what is still
 * unread, and small helpers take a number, a fixed word or a date off its front, so each step
 * starts where the last one stopped and leftover text is an error. The writers give the same form
 * back, except that a beta loses its number.
 */
#include "versions.h"

#include <cstdio>  // snprintf

#include "space.h"

namespace toolgate {
namespace cli {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Leading decimal digits of `s` as a number of at most `max`, taken off `s`.
std::optional<uint32_t> take_number(std::string_view& s, uint32_t max) {
  size_t n = 0;
  uint64_t value = 0;
  // Ten digits are enough for the largest 32-bit value and cannot overflow 64 bits. Digits beyond
  // the tenth stay in `s`, where the caller's next step rejects them.
  while (n < s.size() && s[n] >= '0' && s[n] <= '9' && n < 10) {
    value = value * 10 + static_cast<uint64_t>(s[n] - '0');
    ++n;
  }
  // On failure `s` is left as it was.
  if (n == 0 || value > max) return std::nullopt;
  s.remove_prefix(n);
  return static_cast<uint32_t>(value);
}

bool take(std::string_view& s, std::string_view prefix) {
  // `substr` shortens its count to fit, so a text shorter than `prefix` compares unequal instead
  // of throwing.
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

std::optional<Date> take_date(std::string_view& s) {
  // These bounds keep the casts below from losing bits; whether the day exists in that month is
  // settled by `is_real_date`. A failure midway leaves `s` partly consumed, so the caller has to
  // give up.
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

// `error` must not be null; it is written only when parsing fails.
std::optional<Version> parse_version(std::string_view text, std::string* error) {
  std::string_view s = trim(text);
  const std::string shown(text);
  auto bad = [&](const std::string& why) {
    *error = "cannot read version `" + shown + "`: " + why +
             "; write it as rustc does: 1.69.0, 1.96.0-beta.3, 1.97.0-nightly (2026-05-20), "
             "1.98.0-dev";
    return std::nullopt;
  };
  if (!take(s, "1.")) return bad("it must start with `1.`");
  // Both numbers are stored in 16 bits, hence the limit of 65535.
  const auto minor = take_number(s, 0xFFFF);
  if (!minor || !take(s, ".")) return bad("expected 1.Y.Z");
  const auto patch = take_number(s, 0xFFFF);
  if (!patch) return bad("expected 1.Y.Z");
  Version v{Channel::Stable(), static_cast<uint16_t>(*minor), static_cast<uint16_t>(*patch)};
  if (s.empty()) return v;
  if (take(s, "-beta")) {
    // The number is checked and then dropped: `1.96.0-beta.3` and `1.96.0-beta` give equal fields.
    if (take(s, ".") && !take_number(s, 0xFFFFFFFFu))
      return bad("expected a number after `-beta.`");
    if (!s.empty()) return bad("unexpected `" + std::string(s) + "`");
    v.channel = Channel::Beta();
    return v;
  }
  if (take(s, "-dev")) {
    if (!s.empty()) return bad("unexpected `" + std::string(s) + "`");
    v.channel = Channel::Dev();
    return v;
  }
  if (take(s, "-nightly")) {
    s = trim(s);
    // The parentheses are optional, but an opening one requires the closing one. `1.97.0-nightly
    // (2026-05-20)` leaves ` (2026-05-20)` after the channel, then `2026-05-20)`, then `)`, then
    // nothing.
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
  // Braces make the compiler refuse a narrowing conversion, and `unsigned` is what `%u` expects.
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
  // Reached only if `kind` holds a value outside the cases above.
  return out;
}

}  // namespace cli
}  // namespace toolgate
