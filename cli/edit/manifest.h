// Where a Cargo.toml sets its rust-version, and a clippy.toml its `msrv`,
// found in the bytes so that raising one is an edit of those bytes alone:
// the file's comments, order and layout stay as they were, which a TOML
// rewrite would not keep.
#ifndef TOOLGATE_CLI_EDIT_MANIFEST_H_
#define TOOLGATE_CLI_EDIT_MANIFEST_H_

#include <cstdint>  // uint8_t
#include <optional>
#include <string>
#include <string_view>

#include "edit/fix.h"
#include "read/gate.h"

namespace toolgate {
namespace cli {

struct VersionAt {
  enum class Kind : uint8_t {
    Set,        // a string, at `value` (its quotes excluded)
    Inherited,  // `rust-version.workspace = true`
    Missing,    // not set here, or not as a plain string
  };
  Kind kind = Kind::Missing;
  Bytes value{0, 0};
  std::string text;  // Set: the version as written
};

// `rust-version` of `[package]`, or of `[workspace.package]` with
// `workspace`, in the text of a Cargo.toml (dotted keys, quoted keys and
// inline tables as TOML has them).
VersionAt rust_version_in(std::string_view manifest, bool workspace);

// `msrv` at the top of a clippy.toml.
VersionAt msrv_in(std::string_view clippy);

// The edit that writes `to` in place of the version at `at`, for the
// report as `verdict` (`rust-version`, `msrv`).
Edit raise_to(const VersionAt& at, const std::string& to, const char* verdict);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_EDIT_MANIFEST_H_
