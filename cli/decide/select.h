// What a rust-version makes of a `select!`: its arm is taken where its
// selector holds and none before it does, so over the compilers allowed an
// arm is always, never or sometimes the one taken.
#ifndef TOOLGATE_CLI_DECIDE_SELECT_H_
#define TOOLGATE_CLI_DECIDE_SELECT_H_

#include <cstdint>  // uint32_t, uint8_t
#include <optional>
#include <string>
#include <vector>

#include "cargo/settings.h"
#include "decide/audit.h"
#include "read/arms.h"

namespace toolgate {
namespace cli {

struct ArmFate {
  enum class Kind : uint8_t {
    Keep,
    Drop,      // never taken
    Wildcard,  // its selector always holds: it can be `_`
    Simplify,  // its selector can be `replacement`
  };
  Kind kind;
  bool schedule;  // only because of the release schedule
  std::string replacement{};
};

struct SelectPlan {
  SelectReading reading;
  // The arm always taken: the select is that arm's tokens.
  std::optional<uint32_t> taken;
  // No arm is ever taken: the select is nothing.
  bool nothing = false;
  bool schedule = false;      // `taken` or `nothing` only because of the schedule
  std::vector<ArmFate> arms;  // neither: what becomes of each arm
};

// `use`, a `select!`, decided; its selectors live in `arena`.
SelectPlan plan_select(Arena& arena, const Source& source, const Use& use,
                       const Settings& settings);

// The audit's findings on a `select!`: none, an error, one for the whole
// call when its arm is decided, else one for each arm that changes.
std::vector<Finding> audit_select(const std::string& file, const Source& source, const Use& use,
                                  const Settings& settings);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_DECIDE_SELECT_H_
