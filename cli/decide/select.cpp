/*
 * Works out which arms of a `select!` can be taken under the package's rust-version and words the
 * result as findings. plan_select reads the arms, decides for each whether it is the one taken,
 * and fills in `taken`, `nothing` or one fate per arm; audit_select turns that plan into messages
 * and byte ranges. The fates are complete only when neither of the first two outcomes applies, so
 * those are looked at first. The selectors live in the caller's arena, which has to outlast their
 * use.
 */
#include "decide/select.h"

#include <algorithm>

#include "decide/simplify.h"
#include "decide/space.h"

namespace toolgate {
namespace cli {

namespace {

constexpr const char* kSchedule =
    " (assuming the six-week release schedule, which ties a nightly's date to its release "
    "number)";

// The source text of tokens [first, last), with whatever stands between them. An empty range is
// answered first, because `last - 1` would wrap at 0 or name a token before `first`.
std::string slice(const Source& s, uint32_t first, uint32_t last) {
  if (last <= first) return "";
  const uint32_t begin = s.tokens[first].start;
  return std::string(s.text.substr(begin, s.tokens[last - 1].end() - begin));
}

std::string selector_of(const Source& s, const ArmAt& arm) {
  return arm.wildcard ? "_" : slice(s, arm.first, arm.arrow);
}

}  // namespace

SelectPlan plan_select(Arena& arena, const Source& source, const Use& use,
                       const Settings& settings) {
  SelectPlan plan{read_select(arena, source, use), std::nullopt, false, false, {}};
  if (!plan.reading.ok) return plan;
  const std::vector<ArmAt>& arms = plan.reading.arms;
  // Arm k is taken where all(not(a_0), …, not(a_k-1), a_k) holds.
  Vec<Expr> none_before{};
  std::vector<Decision> taken;
  // `none_before` grows only after its contents are copied for this arm, so an arm never meets its
  // own negation: the first is tested as all(a_0), the third as all(not(a_0), not(a_1), a_2).
  for (const ArmAt& arm : arms) {
    Vec<Expr> operands{};
    for (const Expr& e : none_before) operands.push(arena, e);
    operands.push(arena, arm.selector);
    none_before.push(arena, Expr::Not(arena, arm.selector));
    // One check covers the pushes above, and it comes before any verdict is drawn from what they
    // built.
    if (arena.failed()) {
      plan.reading.ok = false;
      return plan;
    }
    taken.push_back(decide(Expr::All(operands), settings.floor));
  }
  bool never = true;
  for (uint32_t k = 0; k < taken.size(); ++k) {
    // Gathered for the case where no arm is taken, which rests on the schedule as soon as one
    // arm's `never` does. An arm always taken puts its own flag in place instead, since its
    // condition already says that the arms before it fail.
    plan.schedule = plan.schedule || taken[k].schedule;
    if (taken[k].verdict == Verdict::Always) {
      plan.taken = k;
      plan.schedule = taken[k].schedule;
      return plan;
    }
    never = never && taken[k].verdict == Verdict::Never;
  }
  if (never) {
    plan.nothing = true;
    return plan;
  }
  // What was gathered belongs to a verdict on the whole call; from here each fate carries its own
  // flag.
  plan.schedule = false;
  for (uint32_t k = 0; k < arms.size(); ++k) {
    const ArmAt& arm = arms[k];
    if (taken[k].verdict == Verdict::Never) {
      plan.arms.push_back(ArmFate{ArmFate::Kind::Drop, taken[k].schedule});
      continue;
    }
    // Decided without the arms before it, because a rewritten selector has to mean the same by
    // itself. Under 1.50, with arms since(1.60) and since(1.40), the second is not always the one
    // taken, yet its selector always holds, so it can be `_`; an arm after it is dropped above.
    const Decision own = decide(arm.selector, settings.floor);
    if (!arm.wildcard && own.verdict == Verdict::Always) {
      plan.arms.push_back(ArmFate{ArmFate::Kind::Wildcard, own.schedule});
      continue;
    }
    if (own.verdict == Verdict::Depends) {
      // Nothing comes back when the selector is as small already, and the arm is then kept.
      if (const std::optional<Simplified> smaller =
              simplify(source, written_at(source, arm.first), arm.selector, settings.floor)) {
        plan.arms.push_back(ArmFate{ArmFate::Kind::Simplify, smaller->schedule, smaller->text});
        continue;
      }
    }
    plan.arms.push_back(ArmFate{ArmFate::Kind::Keep, false});
  }
  return plan;
}

std::vector<Finding> audit_select(const std::string& file, const Source& source, const Use& use,
                                  const Settings& settings) {
  // Declared before the plan, whose selectors live in it until the findings are written.
  Arena arena;
  const SelectPlan plan = plan_select(arena, source, use, settings);
  std::vector<Finding> out;
  const SelectReading& r = plan.reading;
  if (!r.ok || arena.failed()) {
    const Bytes begin = bytes_of(source, r.error.begin, use.call_site);
    const Bytes end = bytes_of(source, r.error.end, use.call_site);
    const std::string message = arena.failed()
                                    ? std::string("internal error in toolgate: ") + arena.why()
                                    : std::string(r.error.msg.ptr, r.error.msg.len);
    // The range reaches to the later of the two ends, so it covers at least the token where the
    // error begins.
    out.push_back(Finding{Finding::Verdict::Error, file,
                          Bytes{begin.begin, std::max(begin.end, end.end)}, use.macro, std::nullopt,
                          message});
    return out;
  }
  const std::string under = " under rust-version " + settings.rust_version;
  const std::string schedule = plan.schedule ? kSchedule : "";
  if (plan.taken) {
    const ArmAt& arm = r.arms[*plan.taken];
    const std::string selector = selector_of(source, arm);
    const std::string which = arm.wildcard ? "its `_` arm" : "the arm `" + one_line(selector) + "`";
    out.push_back(Finding{Finding::Verdict::Always, file, use.call_site, use.macro, selector,
                          "`select!` always takes " + which + under +
                              ": the select can become that arm's tokens" + schedule});
    return out;
  }
  if (plan.nothing) {
    out.push_back(Finding{Finding::Verdict::Never, file, use.call_site, use.macro, std::nullopt,
                          "`select!` takes none of its arms" + under +
                              ": it expands to nothing, and can go" + schedule});
    return out;
  }
  // Fates and arms share an index, which holds because both earlier outcomes have returned.
  for (uint32_t k = 0; k < r.arms.size(); ++k) {
    const ArmAt& arm = r.arms[k];
    const ArmFate& fate = plan.arms[k];
    const std::string selector = selector_of(source, arm);
    const std::string shown = "`" + one_line(selector) + "`";
    const std::string why = fate.schedule ? kSchedule : "";
    switch (fate.kind) {
      case ArmFate::Kind::Keep:
        break;
      case ArmFate::Kind::Drop:
        // A dead arm is marked whole, through its `close` token; the rewrites below stop before
        // the arrow, so that the replacement stands in for the selector alone.
        out.push_back(Finding{Finding::Verdict::Never, file,
                              Bytes{source.tokens[arm.first].start, source.tokens[arm.close].end()},
                              use.macro, selector,
                              "the arm " + shown + " of `select!` is never taken" + under +
                                  ": the arm is dead code" + why});
        break;
      case ArmFate::Kind::Wildcard:
        out.push_back(Finding{
            Finding::Verdict::Simplify, file,
            Bytes{source.tokens[arm.first].start, source.tokens[arm.arrow - 1].end()}, use.macro,
            selector, shown + " always holds" + under + ": the arm can be `_`" + why,
            std::string("_")});
        break;
      case ArmFate::Kind::Simplify:
        out.push_back(
            Finding{Finding::Verdict::Simplify, file,
                    Bytes{source.tokens[arm.first].start, source.tokens[arm.arrow - 1].end()},
                    use.macro, selector,
                    shown + " is `" + one_line(fate.replacement) + "`" + under +
                        ": the selector can be simplified" + why,
                    fate.replacement});
        break;
    }
  }
  return out;
}

}  // namespace cli
}  // namespace toolgate
