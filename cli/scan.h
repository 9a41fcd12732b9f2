// Finding the uses of toolgate's macros in one lexed file, by name, the way
// rustc would resolve them when the names come straight from the crate:
//   - paths `toolgate::since`, `::toolgate::since`, and the same through a
//     renamed dependency (`tg::since`);
//   - names brought in by `use` anywhere in the same file (`use
//     toolgate::{since, before as until};`, `use toolgate as tg;`, `use
//     toolgate::*;`) and by `extern crate toolgate as tg;`;
//   - attributes outer and inner, also inside `cfg_attr(…, …)`, and `cfg!`
//     (a bare `cfg!` only when imported by name: a glob import does not take
//     it from the standard library's).
// Not followed: scopes within the file (a `use` anywhere counts for all of
// it), names re-exported from elsewhere (`use crate::gates::since`), and uses
// whose selector comes from a `macro_rules!` argument (`$x`), which have no
// value until the macro is expanded; those are counted, not read.
#ifndef TOOLGATE_CLI_SCAN_H_
#define TOOLGATE_CLI_SCAN_H_

#include <cstdint>  // uint32_t
#include <string>
#include <string_view>
#include <vector>

#include "gate.h"

namespace toolgate {
namespace cli {

struct DelimiterError {
  uint32_t offset;
  std::string message;
};

// Fills `source.partner`; the errors are rustc's (unclosed, unexpected or
// mismatched delimiters), an unclosed one said of `whole`.
std::vector<DelimiterError> match_groups(Source& source, const char* whole = "this file");

struct Use {
  Macro macro;
  // The whole use, for the report: `#[…]`, the attribute inside `cfg_attr`,
  // or `path!(…)`.
  Bytes call_site;
  // The tokens of the arguments: inside the group after the macro's path,
  // empty when there is none.
  uint32_t args_first;
  uint32_t args_last;
  // The group's open delimiter, or kNoPartner when there is no group.
  uint32_t group;
};

struct Uses {
  std::vector<Use> uses;
  // Uses whose arguments hold a `$` metavariable.
  uint32_t unresolved = 0;
};

// `crates`: the names under which the package can reach toolgate (its own
// name and every rename of the dependency).
Uses find_uses(const Source& source, const std::vector<std::string>& crates);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_SCAN_H_
