// Findings one line each, as `cargo check --message-format short` prints
// rustc's.
#ifndef TOOLGATE_CLI_OUT_SHORT_H_
#define TOOLGATE_CLI_OUT_SHORT_H_

#include <string>

#include "out/format.h"

namespace toolgate {
namespace cli {

// `file:line:column: level: message`, the file as people are shown it, the
// level in rustc's colours when `color`.
std::string short_line(const Subject& subject, const Diagnosis& d, bool color);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_SHORT_H_
