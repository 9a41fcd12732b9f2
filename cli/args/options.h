// A command's options, as cargo's subcommands take them: `--name VALUE` and
// `--name=VALUE`, `-p NAME` and `-pNAME`, switches that take no value, and
// `--` to end them.
#ifndef TOOLGATE_CLI_ARGS_OPTIONS_H_
#define TOOLGATE_CLI_ARGS_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

namespace toolgate {
namespace cli {

struct Options {
  std::vector<std::string> positional;
  std::optional<std::string> rustc, version, manifest_path, message_format;
  std::vector<std::string> packages;  // -p, --package
  std::vector<std::string> switches;  // given, of those that take no value
  bool verbose = false;               // -v, --verbose: where `verbose` is a switch
  bool has(const char* name) const;
};

// The options of `command` in `args`: those named in `allowed` take a
// value, those in `switches` none, `-p` is allowed where `package` is, and
// `-v` where `verbose` is.
// `--color` is taken by every command (color.h reads it). None, with
// `error` set, for an option not allowed or a value missing or given where
// none is taken.
std::optional<Options> options(const std::vector<std::string>& args, const std::string& command,
                               std::vector<std::string> allowed,
                               const std::vector<std::string>& switches, std::string* error);

// Whether `--message-format` asks for JSON rather than for people (the
// default); none, with `error` set, for a format that is neither.
std::optional<bool> json_format(const Options& options, std::string* error);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_ARGS_OPTIONS_H_
