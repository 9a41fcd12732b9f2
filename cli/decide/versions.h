// Compiler versions as text, as rustc writes them.
#ifndef TOOLGATE_CLI_DECIDE_VERSIONS_H_
#define TOOLGATE_CLI_DECIDE_VERSIONS_H_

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

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_DECIDE_VERSIONS_H_
