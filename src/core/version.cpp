#include "version.h"

// The build defines these from the compiler that will load the library.
#if !defined(TOOLGATE_CHANNEL) || !defined(TOOLGATE_MINOR) || !defined(TOOLGATE_PATCH) || \
    !defined(TOOLGATE_YEAR) || !defined(TOOLGATE_MONTH) || !defined(TOOLGATE_DAY)
#error "the build must define TOOLGATE_CHANNEL, _MINOR, _PATCH, _YEAR, _MONTH and _DAY"
#endif

namespace toolgate {

static_assert(TOOLGATE_CHANNEL >= 0 && TOOLGATE_CHANNEL <= 3, "TOOLGATE_CHANNEL is 0 to 3");

const Version TOOLGATE{
    channel_of(TOOLGATE_CHANNEL, Date{TOOLGATE_YEAR, TOOLGATE_MONTH, TOOLGATE_DAY}),
    TOOLGATE_MINOR,
    TOOLGATE_PATCH,
};

}  // namespace toolgate
