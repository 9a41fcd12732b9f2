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

class Bound {
 public:
  enum class Kind : uint8_t { Nightly, Stable };

  Bound() : Bound(Kind::Nightly, Date{0, 0, 0}, Release{0, {}}) {}
  static Bound Nightly(Date date) { return Bound(Kind::Nightly, date, Release{0, {}}); }
  static Bound Stable(Release release) { return Bound(Kind::Stable, Date{0, 0, 0}, release); }

  Kind kind() const { return kind_; }
  Date date() const { return date_; }           // `Nightly` only
  Release release() const { return release_; }  // `Stable` only

 private:
  Bound(Kind kind, Date date, Release release) : kind_(kind), date_(date), release_(release) {}
  Kind kind_;
  Date date_;
  Release release_;
};

// Always one of the three orderings; the option is the shape of the
// comparison, not a case that happens.
Option<Ordering> partial_cmp(Version version, Bound bound);

namespace bound {

// A literal with a `.` starts a release; any other digit starts a date.
Result<Bound> parse(const proc_macro::TokenTree& group, IterImpl& iter);

}  // namespace bound
}  // namespace toolgate

#endif  // TOOLGATE_BOUND_H_
