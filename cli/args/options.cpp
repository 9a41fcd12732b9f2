#include "args/options.h"

#include <algorithm>

namespace toolgate {
namespace cli {

bool Options::has(const char* name) const {
  return std::find(switches.begin(), switches.end(), name) != switches.end();
}

std::optional<Options> options(const std::vector<std::string>& args, const std::string& command,
                               std::vector<std::string> allowed,
                               const std::vector<std::string>& switches, std::string* error) {
  Options out;
  allowed.push_back("color");
  const bool short_package = std::find(allowed.begin(), allowed.end(), "package") != allowed.end();
  const bool short_verbose =
      std::find(switches.begin(), switches.end(), "verbose") != switches.end();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (short_verbose && (a == "-v" || a == "--verbose")) {
      out.verbose = true;
      continue;
    }
    if (a == "--") {
      out.positional.insert(out.positional.end(), args.begin() + i + 1, args.end());
      break;
    }
    if (short_package && a.rfind("-p", 0) == 0) {
      if (a.size() > 2) {
        out.packages.push_back(a.substr(a[2] == '=' ? 3 : 2));
      } else if (i + 1 < args.size()) {
        out.packages.push_back(args[++i]);
      } else {
        *error = "`-p` needs a package's name";
        return std::nullopt;
      }
      continue;
    }
    if (a.rfind("--", 0) != 0 || a.size() == 2) {
      out.positional.push_back(a);
      continue;
    }
    const size_t eq = a.find('=');
    const std::string name = a.substr(2, eq == std::string::npos ? eq : eq - 2);
    if (std::find(switches.begin(), switches.end(), name) != switches.end()) {
      if (eq != std::string::npos) {
        *error = "`--" + name + "` takes no value";
        return std::nullopt;
      }
      out.switches.push_back(name);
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
    if (name == "rustc") out.rustc = value;
    if (name == "version") out.version = value;
    if (name == "manifest-path") out.manifest_path = value;
    if (name == "message-format") out.message_format = value;
    if (name == "package") out.packages.push_back(value);
  }
  return out;
}

std::optional<bool> json_format(const Options& options, std::string* error) {
  const std::string format = options.message_format.value_or("human");
  if (format != "human" && format != "json") {
    *error = "`--message-format` is `human` or `json`, not `" + format + "`";
    return std::nullopt;
  }
  return format == "json";
}

}  // namespace cli
}  // namespace toolgate
