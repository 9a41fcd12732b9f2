#include "msrv.h"

#include <stdlib.h>  // getenv

#include "token.h"
#include "version.h"

namespace toolgate {
namespace msrv {

using proc_macro::Delimiter;
using proc_macro::Spacing;
using proc_macro::TokenStream;
using proc_macro::TokenTree;

namespace {

// Real selectors name a few releases and dates; past this many the search
// (points squared, times the selector) is not worth it.
constexpr uint32_t kMaxPoints = 32;

// The releases and the nightly dates at which a selector's answer can
// change: it is the same from each point up to the next, so the lowest
// release on which it holds is one of these, and every date behaves as one
// of these dates. A date is year << 16 | month << 8 | day, ordered as dates.
struct Points {
  uint32_t release[kMaxPoints];
  uint32_t date[kMaxPoints];
  uint32_t releases;
  uint32_t dates;
  bool full;
};

void add(uint32_t* list, uint32_t* count, bool* full, uint32_t point) {
  if (*count == kMaxPoints) {
    *full = true;
    return;
  }
  list[(*count)++] = point;
}

// A point and the one after it, where an answer that holds at exactly one
// release or date stops holding.
void add_both(uint32_t* list, uint32_t* count, bool* full, uint32_t point, uint32_t next) {
  add(list, count, full, point);
  if (next > point) add(list, count, full, next);
}

void collect(const Expr& e, Points& p) {
  switch (e.kind) {
    case Expr::Kind::Since:
    case Expr::Kind::Before:
      if (e.bound.kind == Bound::Kind::Stable) {
        const Release r = e.bound.release;
        add(p.release, &p.releases, &p.full,
            uint32_t{r.minor} << 16 | (r.patch.has ? r.patch.value : 0u));
      } else {
        const Date d = e.bound.date;
        add(p.date, &p.dates, &p.full, uint32_t{d.year} << 16 | uint32_t{d.month} << 8 | d.day);
      }
      return;
    case Expr::Kind::NightlyDate: {
      const uint32_t d = uint32_t{e.date.year} << 16 | uint32_t{e.date.month} << 8 | e.date.day;
      return add_both(p.date, &p.dates, &p.full, d, d + 1);
    }
    case Expr::Kind::StableRelease: {
      const uint32_t minor = uint32_t{e.release.minor} << 16;
      const uint32_t r = minor | (e.release.patch.has ? e.release.patch.value : 0u);
      // `stable(1.Y)` holds up to 1.(Y+1).0, `stable(1.Y.Z)` up to 1.Y.(Z+1).
      return add_both(p.release, &p.releases, &p.full, r,
                      e.release.patch.has ? r + 1 : minor + (uint32_t{1} << 16));
    }
    case Expr::Kind::Not:
    case Expr::Kind::Any:
    case Expr::Kind::All:
      for (uint32_t i = 0; i < e.operands.len; ++i) collect(e.operands.data[i], p);
      return;
    default:
      return;
  }
}

bool holds_on_some_channel(const Expr& expr, const Points& p, Number release) {
  const uint16_t minor = static_cast<uint16_t>(release >> 16);
  const uint16_t patch = static_cast<uint16_t>(release & 0xFFFF);
  const Channel others[] = {Channel::Stable(), Channel::Beta(), Channel::Dev()};
  for (const Channel& channel : others) {
    if (expr.eval(Version{channel, minor, patch})) return true;
  }
  for (uint32_t i = 0; i < p.dates; ++i) {
    const uint32_t d = p.date[i];
    const Date date{static_cast<uint16_t>(d >> 16), static_cast<uint8_t>(d >> 8 & 0xFF),
                    static_cast<uint8_t>(d & 0xFF)};
    if (expr.eval(Version{Channel::Nightly(date), minor, patch})) return true;
  }
  return false;
}

// The oldest release that builds toolgate.
constexpr Number kOldest = Number{63} << 16;

Option<Number> rust_version() {
  const char* env = getenv("CARGO_PKG_RUST_VERSION");
  if (!env || !*env) return {};
  return parse_rust_version(env);
}

}  // namespace

bool may_raise(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Since:
    case Expr::Kind::Before:
      return e.bound.kind == Bound::Kind::Stable &&
             (uint32_t{e.bound.release.minor} << 16 |
              (e.bound.release.patch.has ? e.bound.release.patch.value : 0u)) > kOldest;
    case Expr::Kind::StableRelease:
      return e.release.minor >= (kOldest >> 16);
    case Expr::Kind::Not:
    case Expr::Kind::Any:
    case Expr::Kind::All:
      for (uint32_t i = 0; i < e.operands.len; ++i) {
        if (may_raise(e.operands.data[i])) return true;
      }
      return false;
    default:
      return false;
  }
}

Number lowest(const Expr& expr) {
  // 1.0.0 and the day before every nightly are points of every selector.
  Points p;
  p.release[0] = 0;
  p.date[0] = 0;
  p.releases = 1;
  p.dates = 1;
  p.full = false;
  collect(expr, p);
  if (p.full) return 0;
  bool found = false;
  Number best = 0;
  for (uint32_t i = 0; i < p.releases; ++i) {
    const Number r = p.release[i];
    if ((!found || r < best) && holds_on_some_channel(expr, p, r)) {
      best = r;
      found = true;
    }
  }
  return best;
}

Option<Number> parse_rust_version(Str text) {
  uint32_t parts[3] = {0, 0, 0};
  uint32_t count = 0;
  size_t begin = 0;
  for (size_t i = 0; i <= text.len; ++i) {
    if (i < text.len && text[i] != '.') continue;
    const Option<uint64_t> n = token::parse_decimal(Str(text.ptr + begin, i - begin), 0xFFFF);
    if (!n.has || count == 3) return {};
    parts[count++] = static_cast<uint32_t>(n.value);
    begin = i + 1;
  }
  if (parts[0] != 1) return {};
  return some(Number{parts[1] << 16 | parts[2]});
}

TokenStream attribute(Arena& arena, const Expr& expr, const Vec<Expr>& passed) {
  bool raises = may_raise(expr);
  for (uint32_t i = 0; !raises && i < passed.len; ++i) raises = may_raise(passed.data[i]);
  if (!raises) return TokenStream();
  const Option<Number> rust_version = msrv::rust_version();
  if (!rust_version.has) return TokenStream();
  Expr taken = expr;
  if (passed.len != 0) {
    Vec<Expr> all{};
    for (uint32_t i = 0; i < passed.len; ++i) all.push(arena, Expr::Not(arena, passed.data[i]));
    all.push(arena, expr);
    taken = Expr::All(all);
  }
  const Number release = lowest(taken);
  if (release <= rust_version.value || release <= kOldest) return TokenStream();

  char text[16] = {'1', '.'};
  char* end = date::put_decimal(text + 2, release >> 16, 1);
  if (release & 0xFFFF) {
    *end++ = '.';
    end = date::put_decimal(end, release & 0xFFFF, 1);
  }
  TokenStream path(arena, TokenTree::ident("clippy"));
  path.extend(arena, TokenTree::punct(':', Spacing::Joint));
  path.extend(arena, TokenTree::punct(':', Spacing::Alone));
  path.extend(arena, TokenTree::ident("msrv"));
  path.extend(arena, TokenTree::punct('=', Spacing::Alone));
  path.extend(arena, TokenTree::string(arena.copy(Str(text, static_cast<size_t>(end - text)))));
  TokenStream out(arena, TokenTree::punct('#', Spacing::Alone));
  out.extend(arena, TokenTree::group(Delimiter::Bracket, path));
  return out;
}

}  // namespace msrv
}  // namespace toolgate
