/*
 * Turns a command's arguments into an `Options` in one pass, then derives cargo's arguments and
 * the output format from it. `options` tries each argument as `--`, a short form, a positional, a
 * switch and an option with a value, in that order, and stops at the first error. Values are
 * stored as text; `message_format` checks its own later.
 */
#include "args/options.h"

#include <algorithm>
#include <utility>  // pair

namespace toolgate {
namespace cli {

namespace {

// The commands that read a package, and so take cargo's `-q` and `-v`.
bool takes_verbosity(const std::string& command) {
  return command == "audit" || command == "fix" || command == "matrix" || command == "bump";
}

}  // namespace

// Names stand without dashes, as `Options::switches` stores them. Being listed here only forwards
// a switch; `options` still refuses it unless its caller allows it.
const std::vector<std::string> kCargoSwitches = {"all-features", "no-default-features", "offline",
                                                 "locked", "frozen"};

bool Options::has(const char* name) const {
  return std::find(switches.begin(), switches.end(), name) != switches.end();
}

std::optional<Options> options(const std::vector<std::string>& args, const std::string& command,
                               std::vector<std::string> allowed,
                               const std::vector<std::string>& switches, std::string* error) {
  Options out;
  // `allowed` is the function's own copy, so the caller's list does not grow.
  allowed.push_back("color");
  const bool short_package = std::find(allowed.begin(), allowed.end(), "package") != allowed.end();
  const bool short_features =
      std::find(allowed.begin(), allowed.end(), "features") != allowed.end();
  const bool verbosity = takes_verbosity(command);
  std::vector<std::string> switches_too = switches;
  if (verbosity) {
    switches_too.push_back("quiet");
    switches_too.push_back("verbose");
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      out.positional.insert(out.positional.end(), args.begin() + i + 1, args.end());
      break;
    }
    // `-p NAME`, `-pNAME`, `-p=NAME`; `-F` likewise.
    if ((short_package && a.rfind("-p", 0) == 0) || (short_features && a.rfind("-F", 0) == 0)) {
      std::vector<std::string>& to = a[1] == 'p' ? out.packages : out.features;
      if (a.size() > 2) {
        // `-pfoo` is cut at 2 and `-p=foo` at 3; both give `foo`.
        to.push_back(a.substr(a[2] == '=' ? 3 : 2));
      } else if (i + 1 < args.size()) {
        to.push_back(args[++i]);
      } else {
        *error = a[1] == 'p' ? "`-p` needs a package's name" : "`-F` needs the features";
        return std::nullopt;
      }
      continue;
    }
    // `-q`, `-v`, `-vv`, as cargo counts them.
    if (verbosity && a.size() > 1 && a[0] == '-' && (a[1] == 'q' || a[1] == 'v') &&
        a.find_first_not_of(a[1], 1) == std::string::npos) {
      if (a[1] == 'q') {
        out.quiet = true;
      } else {
        // One for each letter after the dash: `-vv` has size 3 and adds 2.
        out.verbose += static_cast<unsigned>(a.size() - 1);
      }
      continue;
    }
    if (a.rfind("--", 0) != 0 || a.size() == 2) {
      out.positional.push_back(a);
      continue;
    }
    const size_t eq = a.find('=');
    // For `--to=1.70`, `eq` is 4, so two characters from 2 give `to`. Without `=`, the count is
    // npos and takes the rest.
    const std::string name = a.substr(2, eq == std::string::npos ? eq : eq - 2);
    if (std::find(switches_too.begin(), switches_too.end(), name) != switches_too.end()) {
      if (eq != std::string::npos) {
        *error = "`--" + name + "` takes no value";
        return std::nullopt;
      }
      // These two go to their fields and not to `switches`, so `has("quiet")` stays false.
      if (name == "quiet") {
        out.quiet = true;
      } else if (name == "verbose") {
        ++out.verbose;
      } else {
        out.switches.push_back(name);
      }
      continue;
    }
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      *error = "unknown option `--" + name + "`; see `cargo toolgate " + command + " --help`";
      return std::nullopt;
    }
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      *error = "`--" + name + "` needs a value";
      return std::nullopt;
    }
    // A repeated single value keeps the last one, while packages, features and `given` collect
    // them all. `color` matches no line here because `color_wanted` reads it from the arguments
    // itself.
    if (name == "rustc") out.rustc = value;
    if (name == "version") out.version = value;
    if (name == "manifest-path") out.manifest_path = value;
    if (name == "message-format") out.message_format = value;
    if (name == "package") out.packages.push_back(value);
    if (name == "features") out.features.push_back(value);
    if (name == "rust-version") out.rust_version = value;
    if (name == "up-to") out.up_to = value;
    if (name == "to") out.to = value;
    if (name == "given") out.given.push_back(value);
  }
  // Tested after the loop, so neither order nor spelling matters: `-q --verbose` and `-v --quiet`
  // both fail.
  if (out.quiet && out.verbose > 0) {
    *error = "cannot set both --verbose and --quiet";
    return std::nullopt;
  }
  return out;
}

std::vector<std::string> cargo_args(const Options& options) {
  std::vector<std::string> out;
  for (const std::string& f : options.features) {
    out.push_back("--features");
    out.push_back(f);
  }
  // Walking the fixed list gives each switch once and in its order: `--locked --offline --locked`
  // becomes `--offline --locked`.
  for (const std::string& s : kCargoSwitches) {
    if (options.has(s.c_str())) out.push_back("--" + s);
  }
  if (options.quiet) out.push_back("--quiet");
  for (unsigned i = 0; i < options.verbose; ++i) out.push_back("--verbose");
  return out;
}

std::optional<MessageFormat> message_format(const Options& options, std::string* error) {
  static const std::pair<const char*, MessageFormat> kFormats[] = {
      {"human", MessageFormat::Human},
      {"short", MessageFormat::Short},
      {"json", MessageFormat::Json},
      {"sarif", MessageFormat::Sarif},
      {"github", MessageFormat::Github}};
  // Only an absent option means `human`; `--message-format=` gives an empty string, which matches
  // nothing and is an error.
  const std::string format = options.message_format.value_or("human");
  for (const auto& [name, value] : kFormats) {
    if (format == name) return value;
  }
  *error =
      "`--message-format` is `human`, `short`, `json`, `sarif` or `github`, not `" + format + "`";
  return std::nullopt;
}

}  // namespace cli
}  // namespace toolgate
