// The version of a compiler, and TOOLGATE: the one this library was built for.
#ifndef TOOLGATE_VERSION_H_
#define TOOLGATE_VERSION_H_

#include <stddef.h>  // offsetof
#include <stdint.h>  // uint16_t, uint8_t

#include "date.h"

namespace toolgate {

struct Channel {
  enum class Kind : uint8_t { Stable, Beta, Nightly, Dev };

  Kind kind;
  // The nightly's date; meaningful for `Nightly` only.
  Date date;

  static constexpr Channel Stable() { return Channel{Kind::Stable, Date{0, 0, 0}}; }
  static constexpr Channel Beta() { return Channel{Kind::Beta, Date{0, 0, 0}}; }
  static constexpr Channel Nightly(Date date) { return Channel{Kind::Nightly, date}; }
  static constexpr Channel Dev() { return Channel{Kind::Dev, Date{0, 0, 0}}; }

  friend constexpr bool operator==(Channel a, Channel b) {
    return a.kind == b.kind && (a.kind != Kind::Nightly || a.date == b.date);
  }
  friend constexpr bool operator!=(Channel a, Channel b) { return !(a == b); }
};

// The channel as the build numbers it: 0 stable, 1 beta, 2 the nightly of
// `date`, 3 dev.
constexpr Channel channel_of(int channel, Date date) {
  return channel == 0   ? Channel::Stable()
         : channel == 1 ? Channel::Beta()
         : channel == 2 ? Channel::Nightly(date)
                        : Channel::Dev();
}

// 1.minor.patch; the major number is always 1 and is not stored.
struct Version {
  Channel channel;
  uint16_t minor;
  uint16_t patch;
};

// The compiler that builds this library, which is the one that loads it.
// The macro crate's Rust defines it (src/lib.rs), from what its build script
// read, and the linker hands it to the library: so no unit of the library
// waits for the version to be read before it compiles. The native builds
// (tests, fuzzing, benchmarks, the tool) define it in native/version.cpp.
extern "C" {
extern const Version toolgate_version;
}
inline constexpr const Version& TOOLGATE = toolgate_version;

// As src/lib.rs lays it out, which asserts the same of its side.
static_assert(sizeof(Date) == 4 && alignof(Date) == 2 && offsetof(Date, year) == 0 &&
                  offsetof(Date, month) == 2 && offsetof(Date, day) == 3,
              "Date differs from its Rust declaration in src/lib.rs");
static_assert(sizeof(Channel) == 6 && alignof(Channel) == 2 && offsetof(Channel, kind) == 0 &&
                  offsetof(Channel, date) == 2 && sizeof(Channel::Kind) == 1,
              "Channel differs from its Rust declaration in src/lib.rs");
static_assert(sizeof(Version) == 10 && alignof(Version) == 2 && offsetof(Version, channel) == 0 &&
                  offsetof(Version, minor) == 6 && offsetof(Version, patch) == 8,
              "Version differs from its Rust declaration in src/lib.rs");

}  // namespace toolgate

#endif  // TOOLGATE_VERSION_H_
