// A file's edits as a unified diff, as `git apply` and `patch -p1` take it.
#ifndef TOOLGATE_CLI_OUT_DIFF_H_
#define TOOLGATE_CLI_OUT_DIFF_H_

#include <string>
#include <string_view>
#include <vector>

#include "edit/fix.h"

namespace toolgate {
namespace cli {

// `path` relative to where the diff is applied, with `/`.
std::string unified_diff(const std::string& path, std::string_view text,
                         const std::vector<Edit>& edits);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_DIFF_H_
