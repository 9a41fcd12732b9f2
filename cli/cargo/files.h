// The Rust files of each package covered, as its targets compile them: the
// files that their module trees reach (cargo/modules.h), each given to the
// package whose folder holds it (cargo/owners.h), judged by the lowest
// rust-version of the packages that compile it, and read for the names of
// toolgate that its targets see: a normal or a dev dependency is seen by
// every target but the build script, a build dependency by the build script
// alone. What a target does not compile is never listed: a trybuild fixture,
// a file read by `include_str!`, another package's files.
#ifndef TOOLGATE_CLI_CARGO_FILES_H_
#define TOOLGATE_CLI_CARGO_FILES_H_

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cargo/metadata.h"
#include "cargo/modules.h"
#include "cargo/owners.h"
#include "cargo/settings.h"

namespace toolgate {
namespace cli {

// A file in one crate: that crate (an index of its package's `crates`) and
// the module whose items it holds there, `crate::a::b`.
struct InCrate {
  size_t crate;
  std::string module;
};

struct RustFile {
  std::filesystem::path path;  // links resolved
  std::string rel;             // from its package's root, with `/`
  // The floor of the lowest rust-version among the packages that compile
  // it, and the names under which the targets that reach it see toolgate:
  // none when no target that reaches it depends on toolgate.
  Settings settings;
  // Every crate that compiles it, with its module there, in the order of
  // the targets: a file that one target loads twice is in its crate twice.
  std::vector<InCrate> crates;
};

// What one target compiles, as one crate: its root file, and the names under
// which it sees toolgate (none for a build script without the dependency).
struct CrateOf {
  std::filesystem::path root;
  std::string rel;  // the root from the package's root, which names the crate
  std::vector<std::string> names;
  // Which of the package's targets it is (an index of its `targets`), in
  // cargo metadata's order; none for another package's target.
  std::optional<size_t> target{};
};

// Something the trees could not follow or read.
struct FileNote {
  std::string text;  // its paths shown from the folder of the manifest
  // A file that could not be read, or a module's file that is not there
  // where rustc would need it: the command could not do all.
  bool error;
};

struct PackageFiles {
  std::filesystem::path root;   // the package's, links resolved
  std::vector<RustFile> files;  // sorted by `rel`
  // The crates that compile its files: its own targets' first, then those of
  // other packages that share a file with it (which read it with the files
  // of theirs that it lists, only).
  std::vector<CrateOf> crates;
  std::vector<LeftOut> left_out;  // the .rs files under its folder that it does not compile
  std::vector<FileNote> notes;    // each once
};

// The workspace as the trees need it: every member, with its targets.
Workspace workspace_of(const Loaded& loaded);
bool same_workspace(const Workspace& a, const Workspace& b);

// What the trees of a workspace read, and the files that could not be read
// (as opposed to those refused).
struct WorkspaceRead {
  Workspace workspace;  // as read
  Ownership ownership;
  std::set<std::filesystem::path> failed;
};

// `read` may be called from several threads at once: on more than one core,
// the .rs files under the workspace's folder are read and lexed on all of
// them before the trees walk.
WorkspaceRead read_workspace(const Workspace& workspace, const ReadFile& read);

// The same, the files in `ahead` (by their path, links resolved) taken from
// there rather than read.
WorkspaceRead read_workspace(const Workspace& workspace, const ReadFile& read,
                             std::map<std::filesystem::path::string_type, LoadedFile> ahead);

// Every .rs file under `root` that is a regular file where it is listed, as
// owners() lists them: no link followed, hidden entries and the `target`
// folder beside a Cargo.toml skipped.
std::vector<std::filesystem::path> rust_files_under(const std::filesystem::path& root);

// `files` read through `read` and lexed, on every core.
std::map<std::filesystem::path::string_type, LoadedFile> read_ahead(
    const std::vector<std::filesystem::path>& files, const ReadFile& read);

// The files of each of `loaded.packages`, in their order, from the reading
// of `workspace_of(loaded)`. A file that two packages covered compile is
// listed once, under the first.
std::vector<PackageFiles> package_files(const Loaded& loaded, const WorkspaceRead& reading);

// The crates that compile `file` of `package`, for a note: "`src/lib.rs`
// as `crate::a`, `src/bin/x.rs` as `crate::a`".
std::string crates_named(const PackageFiles& package, const RustFile& file);

// The target that cargo's messages about `file` of `package` name: of the
// crates that compile it, the package's own target that comes first in
// cargo metadata's order (its first target when none is known).
const TargetInfo* target_of(const Package& package, const PackageFiles& files,
                            const RustFile& file);

// Whether the listing says this of a left-out file whatever is asked: it is
// no regular file, or leads outside, so it was never read.
bool always_said(const LeftOut& left);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_FILES_H_
