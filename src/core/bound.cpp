/*
 * Turns a literal into a release or nightly-date bound, and orders a compiler version against such
 * a bound. The literal's form decides the bound's kind, and that kind decides whether the
 * version's channel or its numbers are compared.
 */
#include "bound.h"

#include "time.h"

namespace toolgate {

namespace {

Ordering compare(uint16_t a, uint16_t b) {
  return a < b ? Ordering::Less : b < a ? Ordering::Greater : Ordering::Equal;
}

}  // namespace

Ordering partial_cmp(Version version, Bound bound) {
  if (bound.kind == Bound::Kind::Nightly) {
    switch (version.channel.kind) {
      case Channel::Kind::Stable:
      case Channel::Kind::Beta:
        return Ordering::Less;
      case Channel::Kind::Nightly:
        return cmp(version.channel.date, bound.date);
      case Channel::Kind::Dev:
        return Ordering::Greater;
    }
  }
  // The channel plays no part here, so a nightly with minor 78 and patch 0 is Equal to release
  // 1.78. A missing patch counts as 0, which makes patch 1 Greater.
  const Release release = bound.release;
  const Ordering minor = compare(version.minor, release.minor);
  if (minor != Ordering::Equal) return minor;
  return compare(version.patch, release.patch.has ? release.patch.value : 0);
}

namespace bound {

Result<Bound> parse(const proc_macro::TokenTree& group, IterImpl& iter) {
  const proc_macro::TokenTree* next = iter.peek();
  // Only peeked, so the chosen parser still finds the literal: `1.31` goes to release, `2024` to
  // date.
  const Str text = next && next->kind == proc_macro::TokenTree::Kind::Literal ? next->text : Str();
  if (!text.empty() && text.ptr[0] >= '0' && text.ptr[0] <= '9') {
    if (text.contains('.')) {
      Result<Release> release = release::parse(group, iter);
      if (!release.ok) return release.error;
      return Bound::Stable(release.value);
    }
    Result<Date> date = date::parse(group, iter);
    if (!date.ok) return date.error;
    return Bound::Nightly(date.value);
  }
  Arena& arena = iter.arena();
  return Error::group(arena, group,
                      arena.concat("expected rustc release number like 1.31, or nightly date like ",
                                   date::to_string(arena, time::today())));
}

}  // namespace bound
}  // namespace toolgate
