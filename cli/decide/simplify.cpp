/*
 * Rewrites a partly decided selector by walking its expression and its tokens side by side: the
 * expression tells which operands the rust-version decides, the tokens supply the text of those
 * that stay. Each level hands an Out to the one above, which drops decided operands and unwraps or
 * joins the rest. Where the two differ in their number of operands, the walk gives up and no
 * rewrite is offered.
 */
#include "decide/simplify.h"

#include <vector>

namespace toolgate {
namespace cli {

using native::lexer::Kind;

namespace {

struct Out {
  Verdict verdict;    // Depends: `text` is what is left
  std::string text;   // as small as it gets
  bool changed;       // `text` is not what was written
  bool schedule;      // something left out only because of the schedule
  std::string inner;  // the operand of a `not`, when it is one
};

class Simplifier {
 public:
  Simplifier(const Source& s, Floor floor) : s_(s), floor_(floor) {}

  std::optional<Out> walk(const Written& w, const Expr& e) const {
    const Decision d = decide(e, floor_);
    // A decided node has no text and counts as changed, so the level above leaves it out and
    // rebuilds its own text.
    if (d.verdict != Verdict::Depends) return Out{d.verdict, "", true, d.schedule, ""};
    const std::string as_written = text_of(w);
    if (e.kind != Expr::Kind::Not && e.kind != Expr::Kind::Any && e.kind != Expr::Kind::All) {
      return Out{Verdict::Depends, as_written, false, false, ""};
    }
    const std::vector<Written> parts = operands(w);
    if (parts.size() != e.operands.len) return std::nullopt;  // not the selector read
    std::vector<Out> kept;
    bool changed = false;
    bool schedule = false;
    for (uint32_t k = 0; k < e.operands.len; ++k) {
      std::optional<Out> o = walk(parts[k], e.operands.data[k]);
      if (!o) return std::nullopt;
      schedule = schedule || o->schedule;
      changed = changed || o->changed;
      // An `all` decided never or an `any` decided always is decided whole.
      if (o->verdict != Verdict::Depends) continue;
      kept.push_back(std::move(*o));
    }
    if (e.kind == Expr::Kind::Not) {
      if (kept.size() != 1) return std::nullopt;
      // The operand is itself a `not`, so the two cancel: for not(not(a)) the inner level hands up
      // `inner` = a, which becomes the whole text.
      if (!kept[0].inner.empty()) return Out{Verdict::Depends, kept[0].inner, true, schedule, ""};
      if (!changed) return Out{Verdict::Depends, as_written, false, false, kept[0].text};
      return Out{Verdict::Depends, "not(" + kept[0].text + ")", true, schedule, kept[0].text};
    }
    // The survivor keeps its `inner`, so a `not` around this level can still cancel: with b always
    // true, not(all(not(a), b)) first becomes not(not(a)) and then a.
    if (kept.size() == 1) {
      Out one = std::move(kept[0]);
      one.changed = true;
      one.schedule = schedule;
      return one;
    }
    if (!changed) return Out{Verdict::Depends, as_written, false, false, ""};
    std::string text = e.kind == Expr::Kind::Any ? "any(" : "all(";
    for (size_t k = 0; k < kept.size(); ++k) text += (k ? ", " : "") + kept[k].text;
    return Out{Verdict::Depends, text + ")", true, schedule, ""};
  }

 private:
  uint32_t n() const { return static_cast<uint32_t>(s_.tokens.size()); }
  uint32_t end_byte(uint32_t close) const {
    return close < n() ? s_.tokens[close].end() : static_cast<uint32_t>(s_.text.size());
  }
  std::string text_of(const Written& w) const {
    // The keyword comes from `w` and not from the tokens, since the two can differ for a selector
    // attribute.
    if (w.args_first == kNoPartner) return w.keyword;
    const uint32_t open = w.args_first - 1;
    const uint32_t begin = s_.tokens[open].start;
    return w.keyword + std::string(s_.text.substr(begin, end_byte(w.args_last) - begin));
  }
  // The operands between the parentheses, split at the commas.
  std::vector<Written> operands(const Written& w) const {
    std::vector<Written> out;
    if (w.args_first == kNoPartner) return out;
    uint32_t k = w.args_first;
    while (k < w.args_last) {
      out.push_back(written_at(s_, k));
      while (k < w.args_last && !s_.tokens[k].is_punct(',')) {
        // A nested group is skipped in one step, so its commas do not split: any(all(a, b), c)
        // gives two operands. A trailing comma adds none, as the loop ends after it.
        k = s_.tokens[k].kind == Kind::Open ? s_.partner[k] + 1 : k + 1;
      }
      ++k;
    }
    return out;
  }

  const Source& s_;
  const Floor floor_;
};

}  // namespace

Written written_at(const Source& source, uint32_t at) {
  const auto& t = source.tokens;
  Written w{std::string(native::lexer::text_of(t[at], source.text)), kNoPartner, kNoPartner};
  // `args_last` is the closing parenthesis itself, one past the last inner token, so `()` gives an
  // empty range and not kNoPartner.
  if (at + 1 < t.size() && t[at + 1].kind == Kind::Open && t[at + 1].ch == '(') {
    w.args_first = at + 2;
    w.args_last = source.partner[at + 1];
  }
  return w;
}

std::optional<Simplified> simplify(const Source& source, const Written& written,
                                   const Expr& selector, Floor floor) {
  const std::optional<Out> o = Simplifier(source, floor).walk(written, selector);
  if (!o || o->verdict != Verdict::Depends || !o->changed) return std::nullopt;
  return Simplified{o->text, o->schedule};
}

}  // namespace cli
}  // namespace toolgate
