// The package or workspace that a command covers, as `cargo metadata` tells
// it, with the settings that each package is judged by.
#ifndef TOOLGATE_CLI_CARGO_METADATA_H_
#define TOOLGATE_CLI_CARGO_METADATA_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cargo/package.h"
#include "cargo/settings.h"
#include "host/process.h"

namespace toolgate {
namespace cli {

struct Loaded {
  std::filesystem::path manifest;
  // The packages covered that can be judged: each sets a rust-version.
  std::vector<Package> packages;
  std::vector<Settings> settings;  // of each package, in the same order
  std::filesystem::path base;      // the folder of the manifest, which paths are shown from
  // Those covered that set no rust-version: why each is left out, for a note.
  std::vector<std::string> skipped;
  std::filesystem::path workspace_root;  // cargo's `workspace_root`
  std::vector<Package> members;          // every member of the workspace, covered or not
};

// The cargo that ran the tool (CARGO), else `cargo` on PATH.
std::string cargo_command();

// What `selection` covers of the manifest at `manifest_path`, else of the
// nearest Cargo.toml from the current folder up; `who` ("the audit") names
// the command in the message of a package that sets no rust-version.
// `meanwhile(manifest)` runs while `cargo metadata` does, on this thread.
// None, with `error` set, when there is no manifest, cargo fails, no package
// covered sets a rust-version, or one sets a rust-version that cannot be
// read (`selection.rust_version`, when given, is every package's); a
// package without one among others that have theirs is left out,
// and `skipped` says so.
std::optional<Loaded> load(const Host& host, const std::optional<std::string>& manifest_path,
                           const Selection& selection, const std::string& who,
                           const std::function<void(const std::filesystem::path&)>& meanwhile,
                           std::string* error);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_METADATA_H_
