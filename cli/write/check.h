// The checks around the fix: whether the packages it edits build, as
// `cargo check --all-targets` of each of them says, with what the user asked
// cargo for; and a fixed file put back as it was read.
#ifndef TOOLGATE_CLI_WRITE_CHECK_H_
#define TOOLGATE_CLI_WRITE_CHECK_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/process.h"

namespace toolgate {
namespace cli {

// What to check: the packages (`-p` each, as cargo takes members from
// anywhere in the workspace) from the manifest the user named, and the
// words passed on to cargo as the user wrote them (`--features`,
// `--offline`, `-q`, …).
struct CheckOf {
  std::filesystem::path manifest;
  std::vector<std::string> packages;
  std::vector<std::string> cargo_args;
  bool color = false;
};

struct Check {
  bool ok;
  std::string error;  // why cargo could not be run at all; its own errors went to stderr
};

// `cargo check --all-targets` of `of`, cargo's progress and errors on our
// stderr as it prints them.
Check cargo_check(const Host& host, const CheckOf& of);

// The command that `cargo_check` runs, for people and tests.
std::vector<std::string> check_command(const CheckOf& of);

// The file at `path`, which the fix wrote as `fixed`, written back as `was`;
// or why it could not be: it is gone or changed since, or the write failed.
std::optional<std::string> put_back(const std::filesystem::path& path, const std::string& fixed,
                                    const std::string& was);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_WRITE_CHECK_H_
