// The check after the fix: whether the package still builds, as `cargo
// check --all-targets` says, and a fixed file put back as it was read.
#ifndef TOOLGATE_CLI_WRITE_CHECK_H_
#define TOOLGATE_CLI_WRITE_CHECK_H_

#include <filesystem>
#include <optional>
#include <string>

#include "host/process.h"

namespace toolgate {
namespace cli {

struct Check {
  bool ok;
  std::string output;  // what cargo said on stderr, or why it could not run
};

Check cargo_check(const Host& host, const std::filesystem::path& manifest);

// The file at `path`, which the fix wrote as `fixed`, written back as `was`;
// or why it could not be: it is gone or changed since, or the write failed.
std::optional<std::string> put_back(const std::filesystem::path& path, const std::string& fixed,
                                    const std::string& was);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_WRITE_CHECK_H_
