// A `select!` in a file, read arm by arm with the macro's own parser, and
// where the call stands: what it may be replaced with depends on that.
#ifndef TOOLGATE_CLI_READ_ARMS_H_
#define TOOLGATE_CLI_READ_ARMS_H_

#include <cstdint>  // uint32_t
#include <vector>

#include "arena.h"
#include "error.h"
#include "expr.h"
#include "read/gate.h"
#include "read/scan.h"

namespace toolgate {
namespace cli {

// One arm, by the tokens of the file.
struct ArmAt {
  Expr selector;  // in the arena given; `all()` for `_`
  bool wildcard;
  uint32_t first;  // the selector's first token, or `_`
  uint32_t arrow;  // the `=` of `=>`
  uint32_t open;   // the arm's `{`
  uint32_t close;  // its `}`
  uint32_t last;   // one past the arm, its comma included
};

struct SelectReading {
  bool ok;
  std::vector<ArmAt> arms;  // ok
  Error error;              // !ok, spanned as `to_stream` numbers spans
};

// `use`, a `select!`, as the macro reads it.
SelectReading read_select(Arena& arena, const Source& source, const Use& use);

// Where a `select!` stands. Item: where an item or a statement can begin
// (after `;`, `{`, `}` or an attribute, or at the start of the file); the
// call then takes its `;` along when it has one. Anything else is an
// expression, which must become something.
struct Place {
  bool item;
  Bytes call;  // the call, and in item position its `;`
  // Expression: tokens next to it that bind tighter than what an arm may
  // hold, so that more than one tree needs parentheses to keep its meaning.
  bool binds;
};

Place place_of(const Source& source, const Use& use);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_READ_ARMS_H_
