// Compiler versions as text: as rustc writes them, and as `rustc -vV` and a
// toolchain's manifest state them.
#ifndef TOOLGATE_CLI_VERSIONS_H_
#define TOOLGATE_CLI_VERSIONS_H_

#include <optional>
#include <string>
#include <string_view>

#include "date.h"
#include "version.h"

namespace toolgate {
namespace cli {

// `1.69.0`, `1.96.0-beta.3` (or `-beta`), `1.97.0-nightly (2026-05-20)` with
// the date the nightly is named by, `1.98.0-dev`.
std::optional<Version> parse_version(std::string_view text, std::string* error);

// The form that `parse_version` reads; a beta's number is not kept.
std::string version_text(Version version);

// YYYY-MM-DD.
std::string date_text(Date date);

// What a person wants to see of `rustc -vV`.
struct VerboseVersion {
  std::string own;          // the first line without `rustc `: "1.97.0-nightly (abc 2026-05-19)"
  std::string release;      // the `release:` line's value
  std::string commit_date;  // the `commit-date:` line's value
};
VerboseVersion read_verbose_version(std::string_view output);

// A toolchain manifest's top-level `date` and its `[pkg.rustc]` `version`.
struct ManifestFacts {
  std::string date;
  std::string rustc;
};
ManifestFacts read_manifest(std::string_view text);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_VERSIONS_H_
