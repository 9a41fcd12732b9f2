// The argument of `since` and `before`: a release or a nightly date.
#ifndef TOOLGATE_BOUND_H_
#define TOOLGATE_BOUND_H_

#include "date.h"
#include "error.h"
#include "iter.h"
#include "proc_macro.h"
#include "release.h"
#include "version.h"

namespace toolgate {

struct Bound {
  enum class Kind : uint8_t { Nightly, Stable };

  Kind kind;
  Date date;        // `Nightly` only
  Release release;  // `Stable` only

  static Bound Nightly(Date date) { return Bound{Kind::Nightly, date, Release{0, {}}}; }
  static Bound Stable(Release release) { return Bound{Kind::Stable, Date{0, 0, 0}, release}; }
};

// A release and a date compare too, so the partial order is total here:
// always one of the three orderings.
Ordering partial_cmp(Version version, Bound bound);

namespace bound {

// A literal with a `.` starts a release; any other digit starts a date.
Result<Bound> parse(const proc_macro::TokenTree& group, IterImpl& iter);

}  // namespace bound
}  // namespace toolgate

#endif  // TOOLGATE_BOUND_H_
