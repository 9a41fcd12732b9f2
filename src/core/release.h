// Stable release numbers as written in selectors: 1.Y or 1.Y.Z.
#ifndef TOOLGATE_RELEASE_H_
#define TOOLGATE_RELEASE_H_

#include <stdint.h>  // uint16_t

#include "arena.h"
#include "error.h"
#include "iter.h"
#include "proc_macro.h"

namespace toolgate {

struct Release {
  uint16_t minor;
  Option<uint16_t> patch;
};

namespace release {

Option<Release> try_parse(IterImpl& iter);
// As `try_parse`, with any failure reported over the whole of `group`.
Result<Release> parse(const proc_macro::TokenTree& group, IterImpl& iter);

}  // namespace release
}  // namespace toolgate

#endif  // TOOLGATE_RELEASE_H_
