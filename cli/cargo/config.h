// The compiler that cargo would build with: its environment variables, then
// its configuration files, as cargo reads them. A package whose
// `.cargo/config.toml` names a nightly is built by that nightly, so the tool
// must read the same one or it answers for another compiler.
#ifndef TOOLGATE_CLI_CARGO_CONFIG_H_
#define TOOLGATE_CLI_CARGO_CONFIG_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace toolgate {
namespace cli {

// An environment variable's value, or none when it is unset.
using Environment = std::function<std::optional<std::string>(const char*)>;

// One setting and where it came from, for the messages.
struct Setting {
  std::string value;  // a program: a name to look up on PATH, or a path
  std::string from;   // "RUSTC", "CARGO_BUILD_RUSTC", or a config file and its key
};

struct CargoCompiler {
  Setting rustc;                   // "rustc" from "cargo's default" when nothing names one
  std::optional<Setting> wrapper;  // build.rustc-wrapper
  std::optional<Setting> workspace_wrapper;  // build.rustc-workspace-wrapper
  std::vector<std::string> problems;         // config files that could not be read as TOML
  // `[wrapper] [workspace_wrapper] rustc`, the order in which cargo nests them.
  std::vector<std::string> command() const;
};

// What cargo, started in `cwd`, would run as rustc: `RUSTC`, then
// `CARGO_BUILD_RUSTC`, then `build.rustc` of the config files, from `cwd`'s
// `.cargo/` upwards and then cargo's home (`CARGO_HOME`, else
// `$HOME/.cargo`), the nearest first; the wrappers likewise, where a variable
// set to nothing, or an empty value in the nearest file that sets the key,
// turns the wrapper off. A path in a config file is relative
// to the folder that holds its `.cargo/`; a bare name is left for PATH.
CargoCompiler cargo_compiler(const std::filesystem::path& cwd, const Environment& env);

// The `build` table's string value of `key` in the text of one config file:
// `[build]` then `key = "…"`, or `build.key = '…'` at the top. `error` is
// set, and nothing returned, when a line that would hold it does not parse.
std::optional<std::string> build_setting(const std::string& text, const std::string& key,
                                         std::string* error);

// The same for any dotted key of a table (`package.rust-version`).
std::optional<std::string> toml_string(const std::string& text, const std::string& key,
                                       std::string* error);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_CONFIG_H_
