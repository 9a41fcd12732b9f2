/*
 * Reads a nightly date, three literals joined by `-`, from the token cursor, and formats dates the
 * same way. `try_parse` leaves the tokens it took consumed on failure; `parse` then reports one
 * error over the group, with today's date as formatted by `to_string`.
 */
#include "date.h"

#include <cstdio>  // snprintf

#include "time.h"
#include "token.h"

namespace toolgate {
namespace date {

using proc_macro::Group;
using proc_macro::Literal;

std::string to_string(Date date) {
  char buf[32];
  // Pads with zeros: 2020, 2, 5 becomes 2020-02-05.
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{date.year}, unsigned{date.month},
                unsigned{date.day});
  return buf;
}

namespace {

// One or more ASCII digits, nothing else, at most 2^64 - 1.
std::optional<uint64_t> parse_u64(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checked before the multiplication, which could otherwise wrap and let a huge number pass as
    // a small one.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<Date> try_parse(IterImpl& iter) {
  // All five tokens are taken before any text is read.
  Result<Literal> year = token::parse_literal(iter);
  // A true result from `parse_punct` means failure here, not a match.
  if (!year.ok() || token::parse_punct(iter, '-')) return std::nullopt;
  Result<Literal> month = token::parse_literal(iter);
  if (!month.ok() || token::parse_punct(iter, '-')) return std::nullopt;
  Result<Literal> day = token::parse_literal(iter);
  if (!day.ok()) return std::nullopt;

  // Leading zeros are fine, so `02` is 2, but a suffix as in `2020u16` fails at the `u`.
  const std::optional<uint64_t> y = parse_u64(year.value().to_string());
  if (!y) return std::nullopt;
  const std::optional<uint64_t> m = parse_u64(month.value().to_string());
  if (!m) return std::nullopt;
  const std::optional<uint64_t> d = parse_u64(day.value().to_string());
  if (!d) return std::nullopt;
  // These limits also make the narrowing casts below lossless.
  if (*y >= 3000 || *m > 12 || *d > 31) return std::nullopt;
  return Date{static_cast<uint16_t>(*y), static_cast<uint8_t>(*m), static_cast<uint8_t>(*d)};
}

Result<Date> parse(Group group, IterImpl& iter) {
  if (std::optional<Date> date = try_parse(iter)) return *date;
  return Error::group(std::move(group), "expected nightly date, like " + to_string(time::today()));
}

}  // namespace date
}  // namespace toolgate
