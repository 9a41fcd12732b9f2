// A selector that a rust-version decides in part, rewritten to the smallest
// one that means the same on every compiler that rust-version allows:
// operands that always hold leave an `all`, those that never hold leave an
// `any`, an `all` or `any` of one operand becomes that operand, and
// `not(not(x))` becomes `x`. What is kept is written as the user wrote it.
#ifndef TOOLGATE_CLI_DECIDE_SIMPLIFY_H_
#define TOOLGATE_CLI_DECIDE_SIMPLIFY_H_

#include <cstdint>  // uint32_t
#include <optional>
#include <string>

#include "decide/space.h"
#include "expr.h"
#include "read/gate.h"

namespace toolgate {
namespace cli {

// A selector in a file: its keyword and the tokens inside its parentheses.
// `keyword` is the macro's name for a selector attribute (`#[tg::from(…)]`
// is `since`), else that of the token at `at`.
struct Written {
  std::string keyword;
  uint32_t args_first;  // kNoPartner without parentheses
  uint32_t args_last;
};

// The token at `at` read as the start of a selector.
Written written_at(const Source& source, uint32_t at);

struct Simplified {
  std::string text;
  bool schedule;  // something left out only because of the release schedule
};

// `selector`, read from `written`, when it can be made smaller; nothing when
// the rust-version decides it whole, or it is as small already.
std::optional<Simplified> simplify(const Source& source, const Written& written,
                                   const Expr& selector, Floor floor);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_DECIDE_SIMPLIFY_H_
