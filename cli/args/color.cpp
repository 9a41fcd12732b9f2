/*
 * Settles whether diagnostics get colour: the last `--color` before `--` beats CARGO_TERM_COLOR,
 * and only an empty or `auto` choice goes on to look at the terminal. An unknown value returns
 * false as `never` does, so `error`, untouched otherwise, is what tells them apart.
 */
#include "args/color.h"

#include <cstdio>
#include <cstdlib>  // getenv

#ifdef _WIN32
#include <io.h>  // _isatty
#else
#include <unistd.h>  // isatty
#endif

#include "host/process.h"

namespace toolgate {
namespace cli {

namespace {

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

bool color_wanted(const std::vector<std::string>& args, std::string* error) {
  std::string when = env("CARGO_TERM_COLOR");
  std::string from = "CARGO_TERM_COLOR";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == "--color" && i + 1 < args.size()) {
      // Stepping over the value keeps it from being read as an argument itself: in `--color --`
      // the `--` is the value and does not end the search.
      when = args[++i];
      from = "--color";
    } else if (args[i].rfind("--color=", 0) == 0) {
      when = args[i].substr(8);
      from = "--color";
    }
  }
  if (when == "always") return true;
  if (when == "never") return false;
  if (!when.empty() && when != "auto") {
    *error = "`" + from + "` is `auto`, `always` or `never`, not `" + when + "`";
    return false;
  }
  const char* term = std::getenv("TERM");
  return stderr_is_terminal() && env("NO_COLOR").empty() && !(term && std::string(term) == "dumb");
}

}  // namespace cli
}  // namespace toolgate
