// The package to audit, as cargo describes it in `cargo metadata`, and the
// Rust files that belong to it.
#ifndef TOOLGATE_CLI_CARGO_PACKAGE_H_
#define TOOLGATE_CLI_CARGO_PACKAGE_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cargo/json.h"
#include "cargo/settings.h"

namespace toolgate {
namespace cli {

struct Package {
  std::string name;
  std::filesystem::path root;
  std::optional<std::string> rust_version;  // with workspace inheritance resolved by cargo
  // `toolgate` and every name the package gives the dependency
  // (`tg = { package = "toolgate", … }` makes `tg`).
  std::vector<std::string> crates;
  std::vector<std::filesystem::path> targets;  // every target's source file
};

// Which packages a command covers, as cargo's own commands take them.
struct Selection {
  std::vector<std::string> names;  // -p, --package: those members, in the workspace's order
  bool workspace = false;          // --workspace: every member
};

// The packages that an audit of `manifest` covers: those `selection` names;
// when it names none, the package whose manifest it is, or every member of
// the workspace that a virtual manifest roots. Empty, with `error` set, when
// the metadata has none of them or a name is no member's.
std::vector<Package> packages_of(const json::Value& metadata, const std::filesystem::path& manifest,
                                 const Selection& selection, std::string* error);

// A rust-version: `1`, `1.Y` or `1.Y.Z`, as cargo accepts them.
std::optional<Floor> parse_rust_version(std::string_view text);

struct Files {
  std::filesystem::path root;                // the package's, symbolic links resolved
  std::vector<std::filesystem::path> files;  // sorted by their path relative to `root`
  std::vector<std::string> notes;            // what was left out, and why
};

// The .rs files under src/, tests/, examples/ and benches/, build.rs, and
// every target's file with the folder it stands in. Only files inside the
// package: a target path or a symbolic link that leads outside it is left
// out, so that a manifest cannot make the audit print some other file. Only
// regular files, as far as the listing can tell: a FIFO or a device is left
// out too (and read_regular_file checks again on the file it opens). Each
// note is made once.
Files rust_files(const Package& package);

// `file` relative to `root`, with `/` between its parts.
std::string relative_to(const std::filesystem::path& file, const std::filesystem::path& root);

// Why a file of this type is left out: "it is a FIFO, not a regular file".
// The listing says it of what it lists, and read_regular_file of what it
// opens.
std::string not_regular(std::filesystem::file_type type);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_PACKAGE_H_
