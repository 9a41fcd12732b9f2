// A file's edits as a unified diff, as `git apply` and `patch -p1` take it.
#ifndef TOOLGATE_CLI_OUT_DIFF_H_
#define TOOLGATE_CLI_OUT_DIFF_H_

#include <string>
#include <string_view>
#include <vector>

#include "edit/fix.h"

namespace toolgate {
namespace cli {

// `prefix` and `path` as git writes a file's name in a diff (core.quotePath):
// as they are, or in double quotes when they hold a control byte, `"`, `\`
// or a byte that is not ASCII, those written as C writes them (`\t`, `\"`,
// `\\`, octal `\303`).
std::string git_name(std::string_view prefix, std::string_view path);

// `path` relative to where the diff is applied, with `/`; named as git
// names it.
std::string unified_diff(const std::string& path, std::string_view text,
                         const std::vector<Edit>& edits);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_DIFF_H_
