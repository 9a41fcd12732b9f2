// Finding the uses of toolgate's macros in one lexed file, by name, the way
// rustc would resolve them when the names come straight from the crate:
//   - paths `toolgate::since`, `::toolgate::since`, and the same through a
//     renamed dependency (`tg::since`);
//   - names brought in by `use` anywhere in the same file (`use
//     toolgate::{since, before as until};`, `use toolgate as tg;`, `use
//     toolgate::*;`) and by `extern crate toolgate as tg;`;
//   - attributes outer and inner, also inside `cfg_attr(…, …)`, `cfg!`
//     (a bare `cfg!` only when imported by name: a glob import does not take
//     it from the standard library's) and `select!`.
// Not followed: scopes within the file (a `use` anywhere counts for all of
// it), names re-exported from elsewhere (`use crate::gates::since`), and uses
// whose selector comes from a `macro_rules!` argument (`$x`), which have no
// value until the macro is expanded; those are counted, not read.
#ifndef TOOLGATE_CLI_READ_SCAN_H_
#define TOOLGATE_CLI_READ_SCAN_H_

#include <cstdint>  // uint32_t
#include <string>
#include <string_view>
#include <vector>

#include "read/gate.h"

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
  // Where it stands, for the fix: the `#` of its attribute (kNoPartner for
  // `cfg!`) and whether that is an inner one, the tokens of its path, the
  // open `(` of each `cfg_attr` around it (outermost first), and whether it
  // lies in a `macro_rules!` body.
  uint32_t hash = kNoPartner;
  bool inner = false;
  uint32_t path_first = 0;
  uint32_t path_next = 0;
  std::vector<uint32_t> cfg_attrs;
  bool in_macro_rules = false;
  // The name it was reached through: the alias of an import, `*` for a
  // glob import, or the first segment of its path.
  std::string via;
};

// A name that a `use` brings in from toolgate: a macro (`since`, `before as
// until`), the crate itself (`toolgate as tg`, `toolgate::{self as t}`) or
// everything (`*`).
struct Import {
  enum class Kind : uint8_t { Macro, Root, Glob };
  Kind kind;
  std::string alias;  // `*` for a glob
  uint32_t keyword;   // the `use`
  // The tokens of its branch of the tree, `as` and alias included: the whole
  // path in `use toolgate::since;`, `since as s` in `use toolgate::{since as s};`.
  uint32_t first;
  uint32_t next;
  bool in_macro_rules = false;
};

struct Uses {
  std::vector<Use> uses;
  // Uses whose arguments hold a `$` metavariable.
  uint32_t unresolved = 0;
  // Those uses themselves: what they are reached through still counts.
  std::vector<Use> pending;
  std::vector<Import> imports;
};

// `crates`: the names under which the package can reach toolgate (its own
// name and every rename of the dependency).
Uses find_uses(const Source& source, const std::vector<std::string>& crates);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_READ_SCAN_H_
