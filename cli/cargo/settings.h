// What a package's manifest says that the audit and the fix judge its files
// by: the oldest compiler it supports, and the names it reaches toolgate by.
// Made from `cargo metadata` (or, early, from the Cargo.toml itself), and
// taken by every folder after cargo/.
#ifndef TOOLGATE_CLI_CARGO_SETTINGS_H_
#define TOOLGATE_CLI_CARGO_SETTINGS_H_

#include <cstdint>  // uint16_t
#include <string>
#include <vector>

namespace toolgate {
namespace cli {

// The oldest release that a rust-version allows: 1.minor.patch.
struct Floor {
  uint16_t minor;
  uint16_t patch;
};

struct Settings {
  Floor floor;
  std::string rust_version;  // as the package writes it, for messages
  // The names under which the package reaches toolgate.
  std::vector<std::string> crates;
};

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_SETTINGS_H_
