// A command's options, as cargo's subcommands take them: `--name VALUE` and
// `--name=VALUE`, `-p NAME` and `-pNAME`, switches that take no value, and
// `--` to end them.
#ifndef TOOLGATE_CLI_ARGS_OPTIONS_H_
#define TOOLGATE_CLI_ARGS_OPTIONS_H_

#include <cstdint>  // uint8_t
#include <optional>
#include <string>
#include <vector>

namespace toolgate {
namespace cli {

struct Options {
  std::vector<std::string> positional;
  std::optional<std::string> rustc, version, manifest_path, message_format;
  // --rust-version: judged as if each package set it; --up-to: the newest
  // stable; --to: bump's target.
  std::optional<std::string> rust_version, up_to, to;
  std::vector<std::string> given;     // --given, each as given (comma-separated names)
  std::vector<std::string> packages;  // -p, --package
  std::vector<std::string> features;  // -F, --features, each as given
  std::vector<std::string> switches;  // given, of those that take no value
  bool quiet = false;                 // -q, --quiet
  unsigned verbose = 0;               // -v, --verbose, each; -vv is two
  bool has(const char* name) const;
};

// The options of `command` in `args`: those named in `allowed` take a
// value, those in `switches` none, `-p` is allowed where `package` is and
// `-F` where `features` is. `--color` is taken by every command (color.h
// reads it); `-q`/`--quiet` and `-v`/`--verbose` by those that read a
// package (audit, fix, matrix, bump), as cargo's own commands take them. None, with
// `error` set, for an option not allowed or a value missing or given where
// none is taken, or both `-q` and `-v`.
std::optional<Options> options(const std::vector<std::string>& args, const std::string& command,
                               std::vector<std::string> allowed,
                               const std::vector<std::string>& switches, std::string* error);

// What the fix passes on to the `cargo check` it runs, as the user wrote
// it: the features (`--features`, `--all-features`, `--no-default-features`),
// `--offline`, `--locked`, `--frozen`, and `-q` or `-v` (as often as given).
std::vector<std::string> cargo_args(const Options& options);

// The switches of cargo's that `cargo_args` passes on.
extern const std::vector<std::string> kCargoSwitches;

// How findings are printed: for people in rustc's layout (the default), one
// line each (`file:line:column: level: message`), cargo's JSON messages, one
// SARIF log, or GitHub's workflow commands.
enum class MessageFormat : uint8_t { Human, Short, Json, Sarif, Github };

// The format `--message-format` asks for; none, with `error` set, for one
// that is none of them.
std::optional<MessageFormat> message_format(const Options& options, std::string* error);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_ARGS_OPTIONS_H_
