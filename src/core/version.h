// The version of a compiler, and TOOLGATE: the one this library was built for.
#ifndef TOOLGATE_VERSION_H_
#define TOOLGATE_VERSION_H_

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
extern const Version TOOLGATE;

}  // namespace toolgate

#endif  // TOOLGATE_VERSION_H_
