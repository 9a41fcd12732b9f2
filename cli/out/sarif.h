// Findings as one SARIF 2.1.0 log, as GitHub's code scanning takes it.
#ifndef TOOLGATE_CLI_OUT_SARIF_H_
#define TOOLGATE_CLI_OUT_SARIF_H_

#include <string>
#include <string_view>

#include "out/format.h"

namespace toolgate {
namespace cli {

// One result: its rule, level and message, its region (lines and columns
// from 1, columns in characters, the end's column past the last) in the
// file named from the workspace's root (`uriBaseId` `WORKSPACE`), and the
// fix's edits as one fix whose replacements delete a region and insert text.
std::string sarif_result(const Subject& subject, const Diagnosis& d);

// The log: one run of the tool, its driver's name, version and rules (one a
// kind of finding, with its help), `results` (objects with commas between)
// and where `WORKSPACE` stands (`root`, an absolute folder).
std::string sarif_log(std::string_view results, std::string_view version, const std::string& root);

// `path` as a URI reference: each byte that is not unreserved or `/`
// percent-encoded.
std::string uri_path(std::string_view path);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_SARIF_H_
