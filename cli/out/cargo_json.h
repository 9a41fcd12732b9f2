// Findings as cargo's JSON messages (`cargo check --message-format json`):
// what rust-analyzer's `check.overrideCommand` reads, and rustfix applies.
#ifndef TOOLGATE_CLI_OUT_CARGO_JSON_H_
#define TOOLGATE_CLI_OUT_CARGO_JSON_H_

#include <string>

#include "out/format.h"

namespace toolgate {
namespace cli {

// One `compiler-message` line: the package's `package_id`, `manifest_path`
// and the target as cargo metadata gives them, and a rustc diagnostic with
// every member rustc writes (spans from the workspace's root, in lines and
// columns from 1, columns in characters; the human text as `rendered`).
// The fix's edits are one `help` child's spans, each with its
// `suggested_replacement`: `MachineApplicable`, the fix's own plan, but for
// an insertion at the very start of the file, which rustfix would read as
// replacing its first byte (`MaybeIncorrect`). A gate that the fix leaves
// says why in a `note`. The finding's `fields` follow cargo's members.
std::string cargo_json(const Subject& subject, const Diagnosis& d);

// cargo's last line.
std::string build_finished(bool success);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_CARGO_JSON_H_
