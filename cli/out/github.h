// Findings as GitHub Actions' workflow commands: an annotation each, on the
// pull request's diff and the run's summary.
#ifndef TOOLGATE_CLI_OUT_GITHUB_H_
#define TOOLGATE_CLI_OUT_GITHUB_H_

#include <string>
#include <string_view>

#include "out/format.h"

namespace toolgate {
namespace cli {

// `::warning file=…,line=…,col=…,endLine=…,endColumn=…,title=…::message`
// (`::error` for an error), the file from the workspace's root, the title
// the finding's code.
std::string github_command(const Subject& subject, const Diagnosis& d);

// As GitHub's toolkit escapes a command's message: `%`, `\r` and `\n`.
std::string github_data(std::string_view text);
// As it escapes a property's value: those, `:` and `,`.
std::string github_property(std::string_view text);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_GITHUB_H_
