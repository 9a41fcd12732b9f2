// The compiler version that the native builds decide against: stable 1.78.0,
// the version the unit tests are written for. The tool and the fuzz targets
// take it too, as any fixed value does for them. The macros take theirs from
// the macro crate (src/lib.rs).
#include "version.h"

namespace toolgate {

extern "C" {
const Version toolgate_version{Channel::Stable(), 78, 0};
}

}  // namespace toolgate
