// Toolchains as rustup names them (`1.72`, `1.72.1`, `stable`, `beta`,
// `nightly`, `nightly-2024-01-05`), read as the compilers toolgate would see,
// and the few of them that stand for every class of compilers that a set of
// selectors cannot tell apart.
//
// What can be installed is what was released: every stable from 1.0 to the
// newest (its point releases as far as this tool knows them, see
// toolchain.cpp), the current beta, and a nightly for each day up to the
// newest. A nightly's release number is taken from its date by the release
// schedule (decide/space.h): 1.Y is on master from the release of 1.(Y-2) to
// that of 1.(Y-1). Real bumps land a few days either side of a release, so a
// nightly picked for a class of release numbers is dated three weeks into
// its cycle, where the schedule and the repository agree.
#ifndef TOOLGATE_CLI_DECIDE_TOOLCHAIN_H_
#define TOOLGATE_CLI_DECIDE_TOOLCHAIN_H_

#include <cstdint>  // uint16_t, int64_t
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cargo/settings.h"
#include "decide/space.h"
#include "version.h"

namespace toolgate {
namespace cli {

// The newest toolchains: stable 1.minor.patch, beta 1.(minor+1), and the
// nightly of `nightly`, 1.(minor+2).
struct Newest {
  uint16_t minor;
  uint16_t patch;
  Date nightly;
};

// As if 1.minor.patch were the newest stable, with the nightly dated three
// weeks into its cycle.
Newest newest_stable(uint16_t minor, uint16_t patch);

// What a compiler of any channel says of the newest stable: a beta is one
// ahead of it, a nightly or a dev build two; a nightly's date is kept.
Newest newest_after(Version version);

// The later of two, each part taken from the one that knows it.
Newest later(const Newest& a, const Newest& b);

// The release number of the nightly published on `day`.
uint16_t nightly_minor(int64_t day);

// The last point release of 1.minor that the tool knows (0 when none).
uint16_t latest_patch(uint16_t minor, const Newest& newest);

struct Toolchain {
  std::string name;  // as rustup takes it
  Version version;   // as toolgate reads it
};

// The toolchain that a rustup name installs, as of `newest`; none, with
// `error` set, for a name that is none or names no release.
std::optional<Toolchain> toolchain_named(std::string_view name, const Newest& newest,
                                         std::string* error);

// The toolchains to choose among: for each class of compilers from the
// release `low` to the newest that the selectors whose `starts` these are
// cannot tell apart, the one rustup can install, if any. Stables come first,
// oldest first, `stable` among them; then `beta`, the dated nightlies, and
// `nightly`. A class that only an unreleased number reaches has none.
std::vector<Toolchain> candidates_of(const Starts& starts, Floor low, const Newest& newest);

// `1.70`, `1.70.1`: the form rust-version takes.
std::string release_text(uint16_t minor, uint16_t patch);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_DECIDE_TOOLCHAIN_H_
