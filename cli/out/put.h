// What the tool writes to stdout and stderr goes through here, and every
// write is checked: `fix --dry-run > patch` on a full disk must not leave an
// empty patch behind a success.
#ifndef TOOLGATE_CLI_OUT_PUT_H_
#define TOOLGATE_CLI_OUT_PUT_H_

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace toolgate {
namespace cli {

// `text` to `to`, byte for byte; false when it could not all be written.
// The first failure on each stream is kept for `output_failure`; once a
// stream has failed, nothing more is written to it.
bool put(FILE* to, std::string_view text);

// Both streams flushed, and what went wrong with them: none when all was
// written, or when a reader closed its end of a pipe (a pager quit, `| head`),
// which is no fault of ours; else the message for stderr, such as
// "could not write to stdout: No space left on device". `stderr_failed` says
// whether stderr can no longer carry it.
struct OutputFailure {
  std::string message;
  bool stderr_failed = false;
};
std::optional<OutputFailure> output_failure();

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_PUT_H_
