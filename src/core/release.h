// Stable release numbers as written in selectors: 1.Y or 1.Y.Z.
#ifndef TOOLGATE_RELEASE_H_
#define TOOLGATE_RELEASE_H_

#include <cstdint>  // uint16_t
#include <optional>

#include "error.h"
#include "iter.h"
#include "proc_macro.h"

namespace toolgate {

struct Release {
  uint16_t minor;
  std::optional<uint16_t> patch;
};

namespace release {

std::optional<Release> try_parse(IterImpl& iter);
// As `try_parse`, with any failure reported over the whole of `group`.
Result<Release> parse(proc_macro::Group group, IterImpl& iter);

}  // namespace release
}  // namespace toolgate

#endif  // TOOLGATE_RELEASE_H_
