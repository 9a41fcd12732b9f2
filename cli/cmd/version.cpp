// `cargo toolgate version`: the version toolgate reads for a compiler, and
// where each part of it came from.
#include "args/options.h"
#include "cargo/compiler.h"
#include "cmd/command.h"
#include "decide/versions.h"
#include "out/put.h"
#include "out/report.h"

namespace toolgate {
namespace cli {

namespace {

// Builds the whole report as one string, a line for each part: the compiler settings come from
// `c`, the release and date evidence from `from`, so both must describe the same probe as `v`.
std::string where_from(const CargoCompiler& c, Version v, const VersionSource& from) {
  std::string out = version_text(v) + "\n";
  out += "    compiler: " + from.command + "\n";
  auto named = [&](const char* what, const Setting& s) {
    out += std::string("    ") + what + s.value + ", ";
    // Compared as text: this literal has to stay the same as the one `warned_compiler` puts in
    // `from`, which `newest_known` also tests, or a default would be reported through `named_by`.
    out += s.from == "cargo's default" ? "cargo's default, the first on PATH, as nothing names "
                                         "another"
                                       : "from " + named_by(s);
    out += "\n";
  };
  named("rustc:    ", c.rustc);
  if (c.wrapper) named("wrapper:  ", *c.wrapper);
  if (c.workspace_wrapper) named("workspace wrapper: ", *c.workspace_wrapper);
  out += "    release:  " + from.release + ", from its `release:` line\n";
  // Only a nightly gets a date line; for stable and beta the report ends at the release.
  if (v.channel.kind == Channel::Kind::Nightly) {
    const std::string date = date_text(v.channel.date);
    if (from.dated == 1) {
      out += "    date:     " + date + ", from the toolchain's manifest " + from.manifest + "\n";
    } else {
      // Here the date rests on the commit: a commit-date of 2024-01-04 is explained as the nightly
      // of 2024-01-05.
      out += "    date:     " + date + ", its commit-date " + date_text(from.commit) +
             " plus one day: rustup publishes a nightly the day after its last commit";
      out += !from.manifest.empty()
                 ? " (the manifest under its sysroot does not date this compiler)\n"
                 : " (no toolchain manifest under its sysroot)\n";
    }
  }
  return out;
}

}  // namespace

Outcome version(const Context& context, const Args& args) {
  std::string error;
  const std::optional<Options> o = options(args, "version", {"rustc"}, {}, &error);
  if (!o) return failed(error);
  if (!o->positional.empty()) return failed("`version` takes no argument but `--rustc PATH`");
  // Filled in by `probe` along with the version, so it is read only once `v` is known to hold one.
  VersionSource from;
  const CargoCompiler c = warned_compiler(context, o->rustc);
  const std::optional<Version> v = probe(context.host, c, &error, &from);
  if (!v) return failed(error);
  put(stdout, printable(where_from(c, *v, from)));
  return Outcome{Outcome::Exit::Yes};
}

}  // namespace cli
}  // namespace toolgate
