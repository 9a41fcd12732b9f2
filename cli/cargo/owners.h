// Which packages of a workspace own each Rust file, from what their targets'
// module trees reach:
//   - a file belongs to the packages whose targets reach it, outside any
//     macro's call, and is judged by the lowest of their rust-versions
//     (those of the members that reach it but do not own it included);
//   - a folder with a Cargo.toml of its own belongs to that package only: a
//     target that reaches into another member's folder, or into a package
//     that is no member at all (a fixture, an example with its own
//     manifest), does not make those files its package's. The workspace's
//     root manifest claims no folder when it is a virtual one (no member
//     stands there);
//   - the .rs files under each member's folder that it does not own are
//     left out, each with why, for the audit's "left out N files" note.
// Only the workspace is read: a path that leads outside it is refused, links
// and all. The listing follows no link to a folder, skips hidden entries and
// the `target` folder beside each manifest, and reads only regular files, so
// that a FIFO or a device named x.rs can neither block nor be printed.
#ifndef TOOLGATE_CLI_CARGO_OWNERS_H_
#define TOOLGATE_CLI_CARGO_OWNERS_H_

#include <cstddef>  // size_t
#include <cstdint>  // uint8_t
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cargo/modules.h"

namespace toolgate {
namespace cli {

struct Member {
  std::string name;
  std::filesystem::path root;                  // the folder of its Cargo.toml
  std::vector<std::filesystem::path> targets;  // each target's root file: cargo's `src_path`
  std::optional<std::string> rust_version;     // as cargo metadata gives it
};

struct Workspace {
  std::filesystem::path root;  // cargo metadata's `workspace_root`
  // Every member, so that each one's folder is known to be a package's, even
  // when only some are audited.
  std::vector<Member> members;
};

struct OwnedFile {
  std::filesystem::path path;  // links resolved
  std::vector<size_t> owners;  // indices of `members`, in their order
  // The member whose rust-version judges the file: the lowest of those
  // that reach it, owners or not. One without a rust-version promises no
  // floor, so it is the lowest of all.
  size_t judge;
};

struct LeftOut {
  enum class Why : uint8_t {
    Unreached,     // no target of the member reaches it
    OtherPackage,  // it lies in the folder of another package
    MacroOnly,     // reached only through another macro's call
    Data,          // read as data by include_str! or include_bytes!
    Outside,       // a link that leads outside the member's folder
    NotRegular,    // a FIFO, a device, a socket
    Unjudged,      // the lowest rust-version of its packages is one that is not set
  };
  std::filesystem::path path;  // as listed under the member's folder
  size_t member;
  Why why;
  // OtherPackage: that package's Cargo.toml, relative to the member's
  // folder; Data: the macro; NotRegular: what it is; Unjudged: the package
  // that sets no rust-version.
  std::string detail;
};

// Why, as the audit's `--verbose` list says it: "no target reaches it", "in
// the folder of another package (fixtures/a/Cargo.toml)".
std::string why_text(const LeftOut& left);

struct Ownership {
  std::vector<std::vector<ModuleTree>> trees;  // per member, per target
  std::vector<OwnedFile> files;                // sorted by path
  std::vector<LeftOut> left_out;               // by member, then by path
  std::vector<std::string> notes;              // folders that could not be listed
};

// `read` is handed only paths inside the workspace, links resolved, of what
// was a regular file just before; it should still check what it opens (the
// tool's safe reader does).
Ownership owners(const Workspace& workspace, const ReadFile& read);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_OWNERS_H_
