/*
 * Works out which compiler command to ask for its version, and asks it. compiler() takes cargo's
 * choice and lays a given `--rustc` over it, leaving the wrappers; probe() runs the command. Each
 * Setting carries its `from` text along and named_by() turns that into wording for the advice, so
 * both depend on the exact spellings that cargo_compiler() writes.
 */
#include "cargo/compiler.h"

#include <filesystem>
#include <system_error>

namespace toolgate {
namespace cli {

CargoCompiler compiler(const std::optional<std::string>& rustc) {
  std::error_code ec;
  // With an error code, a current folder that cannot be read gives an empty path instead of an
  // exception.
  CargoCompiler c = cargo_compiler(std::filesystem::current_path(ec), env_var);
  if (rustc) c.rustc = Setting{*rustc, "--rustc"};
  return c;
}

std::string named_by(const Setting& s) {
  if (s.from == "--rustc") return "`--rustc`";
  const size_t key = s.from.rfind(" (build.");
  if (key == std::string::npos || s.from.back() != ')') return s.from;
  // For `F (build.rustc)`, `key` is 1 and the size 15, so the 11 characters from 3 are
  // `build.rustc` and the file is `F`.
  return "`" + s.from.substr(key + 2, s.from.size() - key - 3) + "` in " + s.from.substr(0, key);
}

std::optional<Version> probe(const Host& host, const CargoCompiler& c, std::string* error,
                             VersionSource* source) {
  // The probe's own advice names RUSTC and the wrappers' variables; where
  // something else named the compiler, the advice names that.
  std::string advice;
  if (c.rustc.from != "RUSTC" || (c.wrapper && c.wrapper->from != "RUSTC_WRAPPER") ||
      (c.workspace_wrapper && c.workspace_wrapper->from != "RUSTC_WORKSPACE_WRAPPER")) {
    advice = "toolgate must know the version of the compiler that will load it; make ";
    advice += c.rustc.from == "cargo's default"
                  ? "`rustc` on PATH (cargo's default: RUSTC, CARGO_BUILD_RUSTC and "
                    "`build.rustc` are unset)"
                  : named_by(c.rustc);
    std::string wrappers;
    if (c.wrapper) wrappers += named_by(*c.wrapper);
    if (c.workspace_wrapper) {
      wrappers += (wrappers.empty() ? "" : " and ") + named_by(*c.workspace_wrapper);
    }
    if (!wrappers.empty()) advice += ", with the wrapper of " + wrappers + ",";
    advice += " name a compiler that answers `-vV` as rustc does";
  }
  return host.probe(c.command(), advice, error, source);
}

}  // namespace cli
}  // namespace toolgate
