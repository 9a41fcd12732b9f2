// The package to audit, as cargo describes it in `cargo metadata`.
#ifndef TOOLGATE_CLI_CARGO_PACKAGE_H_
#define TOOLGATE_CLI_CARGO_PACKAGE_H_

#include <cstdint>  // uint8_t
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cargo/json.h"
#include "cargo/settings.h"

namespace toolgate {
namespace cli {

// How a package depends on toolgate, as one entry of its manifest.
struct Dependency {
  enum class Kind : uint8_t { Normal, Dev, Build };
  Kind kind = Kind::Normal;
  std::string name;                   // as the manifest names it: the rename, else `toolgate`
  std::optional<std::string> target;  // `[target.'cfg(unix)'.dependencies]`: the platform
};

// A target as `cargo metadata` describes it, for the messages that name it
// as cargo's own do.
struct TargetInfo {
  std::vector<std::string> kind, crate_types;
  std::string name, src_path, edition;
  std::optional<bool> doc;  // only newer cargos say it
  bool doctest = true, test = true;
};

struct Package {
  std::string name;
  std::string id;             // cargo metadata's `id`
  std::string manifest_path;  // as cargo metadata gives it
  std::filesystem::path root;
  std::optional<std::string> rust_version;  // with workspace inheritance resolved by cargo
  // `toolgate` and every name the package gives the dependency
  // (`tg = { package = "toolgate", … }` makes `tg`).
  std::vector<std::string> crates;
  std::vector<std::filesystem::path> targets;  // every target's source file
  // Of each target: whether it is the build script, which sees only
  // `[build-dependencies]`; every other target sees the normal ones and,
  // in its tests (a lib's and a bin's `#[cfg(test)]` code too), the dev ones.
  std::vector<bool> build_script;
  std::vector<TargetInfo> target_info;  // of each target, in the same order
  std::vector<Dependency> toolgate;     // every entry that names toolgate
};

// The names under which a target reaches toolgate, `toolgate` first as in
// `Package::crates`: none when no dependency that it sees is toolgate.
std::vector<std::string> crates_seen(const Package& package, bool build_script);

// Which packages a command covers, as cargo's own commands take them.
struct Selection {
  std::vector<std::string> names;  // -p, --package: those members, in the workspace's order
  bool workspace = false;          // --workspace: every member
  // --rust-version: what each package is judged by in place of its own,
  // the manifests untouched.
  std::optional<std::string> rust_version{};
};

// The packages that an audit of `manifest` covers: those `selection` names;
// when it names none, the package whose manifest it is, or every member of
// the workspace that a virtual manifest roots. Empty, with `error` set, when
// the metadata has none of them or a name is no member's.
std::vector<Package> packages_of(const json::Value& metadata, const std::filesystem::path& manifest,
                                 const Selection& selection, std::string* error);

// Every member of the workspace, in its order, covered or not: each one's
// folder is its own.
std::vector<Package> members_of(const json::Value& metadata);

// A rust-version: `1`, `1.Y` or `1.Y.Z`, as cargo accepts them.
std::optional<Floor> parse_rust_version(std::string_view text);

// `file` relative to `root`, with `/` between its parts.
std::string relative_to(const std::filesystem::path& file, const std::filesystem::path& root);

// `p` with its links resolved, as far as it exists; else as written, made
// normal.
std::filesystem::path canonical_or_same(const std::filesystem::path& p);

// The order of std::filesystem::path (part by part: relative before
// rooted, then each name in turn), taken from the two texts in one walk
// without making either's parts: the owners' maps compare paths thousands
// of times, and the path's own comparison makes and walks both lists of
// parts each time. Where the separator is not `/` alone, the path's own.
int compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);
struct PathLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return compare_paths(a, b) < 0;
  }
};

// Why a file of this type is left out: "it is a FIFO, not a regular file".
// The listing says it of what it lists, and read_regular_file of what it
// opens.
std::string not_regular(std::filesystem::file_type type);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_PACKAGE_H_
