// What `--help` and a bare `cargo toolgate` print: the usage of the whole
// tool and each command's own.
#ifndef TOOLGATE_CLI_ARGS_HELP_H_
#define TOOLGATE_CLI_ARGS_HELP_H_

#include <string>

namespace toolgate {
namespace cli {

extern const char kUsage[];

// The help of `command`, or null when there is no such command.
const char* help_of(const std::string& command);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_ARGS_HELP_H_
