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
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{date.year}, unsigned{date.month},
                unsigned{date.day});
  return buf;
}

std::optional<Date> try_parse(IterImpl& iter) {
  // All five tokens are taken before any text is read.
  Result<Literal> year = token::parse_literal(iter);
  if (!year.ok() || token::parse_punct(iter, '-')) return std::nullopt;
  Result<Literal> month = token::parse_literal(iter);
  if (!month.ok() || token::parse_punct(iter, '-')) return std::nullopt;
  Result<Literal> day = token::parse_literal(iter);
  if (!day.ok()) return std::nullopt;

  const std::optional<uint64_t> y = token::parse_decimal(year.value().to_string(), UINT64_MAX);
  if (!y) return std::nullopt;
  const std::optional<uint64_t> m = token::parse_decimal(month.value().to_string(), UINT64_MAX);
  if (!m) return std::nullopt;
  const std::optional<uint64_t> d = token::parse_decimal(day.value().to_string(), UINT64_MAX);
  if (!d) return std::nullopt;
  if (*y >= 3000 || *m > 12 || *d > 31) return std::nullopt;
  return Date{static_cast<uint16_t>(*y), static_cast<uint8_t>(*m), static_cast<uint8_t>(*d)};
}

Result<Date> parse(Group group, IterImpl& iter) {
  if (std::optional<Date> date = try_parse(iter)) return *date;
  return Error::group(std::move(group), "expected nightly date, like " + to_string(time::today()));
}

}  // namespace date
}  // namespace toolgate
