/*
 * Writes dates as zero-padded text and reads them from a token cursor. The two directions meet in
 * parse, which on failure puts today's date into its message as an example of what was expected.
 */
#include "date.h"

#include "time.h"
#include "token.h"

namespace toolgate {
namespace date {

using proc_macro::TokenTree;

char* put_decimal(char* out, unsigned value, int width) {
  char digits[8];
  TOOLGATE_ASSERT(value < 100000000u && width <= 8);
  // Digits come out lowest first and are copied in reverse: 7 at width 2 is stored as 7, 0 and
  // written as 07. The do-while gives zero its one digit.
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < width) digits[n++] = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

Str to_string(Arena& arena, Date date) {
  // Room for the widest Date: 5 digits of year, 3 each of month and day, and two dashes make 13.
  char buf[16];
  char* at = put_decimal(buf, date.year, 4);
  *at++ = '-';
  at = put_decimal(at, date.month, 2);
  *at++ = '-';
  at = put_decimal(at, date.day, 2);
  return arena.copy(Str(buf, static_cast<size_t>(at - buf)));
}

Option<Date> try_parse(IterImpl& iter) {
  // All five tokens are taken before any text is read.
  const Result<const TokenTree*> year = token::parse_literal(iter);
  if (!year.ok || token::parse_punct(iter, '-').failed) return {};
  const Result<const TokenTree*> month = token::parse_literal(iter);
  if (!month.ok || token::parse_punct(iter, '-').failed) return {};
  const Result<const TokenTree*> day = token::parse_literal(iter);
  if (!day.ok) return {};

  const Option<uint64_t> y = token::parse_decimal(year.value->text, UINT64_MAX);
  if (!y.has) return {};
  const Option<uint64_t> m = token::parse_decimal(month.value->text, UINT64_MAX);
  if (!m.has) return {};
  const Option<uint64_t> d = token::parse_decimal(day.value->text, UINT64_MAX);
  if (!d.has) return {};
  // Tested before the casts narrow the values, so that 257 cannot wrap round to month 1.
  if (y.value >= 3000 || m.value > 12 || d.value > 31) return {};
  return some(Date{static_cast<uint16_t>(y.value), static_cast<uint8_t>(m.value),
                   static_cast<uint8_t>(d.value)});
}

Result<Date> parse(const TokenTree& group, IterImpl& iter) {
  const Option<Date> date = try_parse(iter);
  if (date.has) return date.value;
  Arena& arena = iter.arena();
  return Error::group(
      arena, group, arena.concat("expected nightly date, like ", to_string(arena, time::today())));
}

}  // namespace date
}  // namespace toolgate
