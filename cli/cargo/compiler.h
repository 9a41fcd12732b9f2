// The compiler that `eval` and `version` ask: the one cargo would use, or
// the one `--rustc` names inside the wrappers cargo would put around it, and
// its version as build.rs reads it.
#ifndef TOOLGATE_CLI_CARGO_COMPILER_H_
#define TOOLGATE_CLI_CARGO_COMPILER_H_

#include <optional>
#include <string>

#include "cargo/config.h"
#include "host/process.h"
#include "version.h"

namespace toolgate {
namespace cli {

// cargo's compiler, started in the current folder, with `rustc` in place of
// its own when given. The config files that could not be read are in its
// `problems`, for the command to warn of.
CargoCompiler compiler(const std::optional<std::string>& rustc);

// What names one part of the command, for people: `--rustc`, a variable, or
// "`build.rustc` in FILE" for config.h's "FILE (build.rustc)".
std::string named_by(const Setting& s);

// The version of `c`, or none with `error` set: the probe's message, whose
// advice names what named the compiler.
std::optional<Version> probe(const Host& host, const CargoCompiler& c, std::string* error,
                             VersionSource* source = nullptr);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_COMPILER_H_
