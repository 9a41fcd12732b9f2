#include "bound.h"

#include "time.h"

namespace toolgate {

namespace {

template <class T>
Ordering compare(T a, T b) {
  return a < b ? Ordering::Less : b < a ? Ordering::Greater : Ordering::Equal;
}

}  // namespace

std::optional<Ordering> partial_cmp(Version version, Bound bound) {
  if (bound.kind() == Bound::Kind::Nightly) {
    switch (version.channel.kind()) {
      case Channel::Kind::Stable:
      case Channel::Kind::Beta:
        return Ordering::Less;
      case Channel::Kind::Nightly:
        return cmp(version.channel.date(), bound.date());
      case Channel::Kind::Dev:
        return Ordering::Greater;
    }
  }
  const Release release = bound.release();
  const Ordering minor = compare(version.minor, release.minor);
  if (minor != Ordering::Equal) return minor;
  return compare(version.patch, release.patch.value_or(0));
}

namespace bound {

Result<Bound> parse(proc_macro::Group group, IterImpl& iter) {
  const proc_macro::TokenTree* next = iter.peek();
  const proc_macro::Literal* literal = next ? next->literal() : nullptr;
  const std::string* text = literal ? &literal->to_string() : nullptr;
  if (text && !text->empty() && (*text)[0] >= '0' && (*text)[0] <= '9') {
    if (text->find('.') != std::string::npos) {
      Result<Release> release = release::parse(std::move(group), iter);
      if (!release.ok()) return std::move(release.error());
      return Bound::Stable(release.value());
    }
    Result<Date> date = date::parse(std::move(group), iter);
    if (!date.ok()) return std::move(date.error());
    return Bound::Nightly(date.value());
  }
  return Error::group(std::move(group),
                      "expected rustc release number like 1.31, or nightly date like " +
                          date::to_string(time::today()));
}

}  // namespace bound
}  // namespace toolgate
