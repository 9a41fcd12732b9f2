// Whether to colour what goes to stderr, as cargo decides it.
#ifndef TOOLGATE_CLI_ARGS_COLOR_H_
#define TOOLGATE_CLI_ARGS_COLOR_H_

#include <string>
#include <vector>

namespace toolgate {
namespace cli {

// `--color` of the arguments (before `--`), else CARGO_TERM_COLOR, as cargo
// takes them; `error` is set for a value that is none of the three. `auto`
// colours a terminal, unless NO_COLOR is set or TERM is `dumb`.
bool color_wanted(const std::vector<std::string>& args, std::string* error);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_ARGS_COLOR_H_
