// What the tool writes to stdout and stderr goes through here.
#ifndef TOOLGATE_CLI_OUT_PUT_H_
#define TOOLGATE_CLI_OUT_PUT_H_

#include <cstdio>
#include <string_view>

namespace toolgate {
namespace cli {

// `text` to `to`, byte for byte.
void put(FILE* to, std::string_view text);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_PUT_H_
