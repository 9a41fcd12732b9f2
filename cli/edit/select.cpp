#include "edit/select.h"

#include <optional>

#include "decide/select.h"
#include "read/arms.h"
#include "read/item.h"

namespace toolgate {
namespace cli {

using native::lexer::Kind;

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The trees from `first` to `last`, more than one?
bool several(const Source& s, uint32_t first, uint32_t last) {
  if (first >= last) return false;
  const uint32_t next = s.tokens[first].kind == Kind::Open ? s.partner[first] + 1 : first + 1;
  // `'a` is one token here and two trees to the macro, but never alone an
  // expression that needs parentheses.
  return next < last;
}

// Whether outer attributes stand on the call: they hold for the call, all
// that it expands to or nothing, and would hold for less, or for the next
// item, once it is gone.
bool under_attributes(const Source& s, const Use& use) {
  if (doc_start(s, use.path_first) != s.tokens[use.path_first].start) return true;  // doc comments
  if (use.path_first == 0) return false;
  const uint32_t close = use.path_first - 1;
  const auto& t = s.tokens[close];
  if (t.kind != Kind::Close || t.ch != ']') return false;
  const uint32_t open = s.partner[close];
  return open >= 1 && open < s.tokens.size() && s.tokens[open - 1].is_punct('#');
}

// The call whose arm `use` begins (`=> {` before it, in a macro call's
// group), as a use of its own; none past `kMaxUp` of them.
std::optional<Use> arm_owner(const Source& s, const Use& use) {
  const auto& t = s.tokens;
  const uint32_t brace = use.path_first - 1;
  if (use.path_first < 4 || t[brace].kind != Kind::Open || t[brace].ch != '{' ||
      !t[brace - 1].is_punct('>') || !t[brace - 2].is_punct('=')) {
    return std::nullopt;
  }
  // Back over whole groups to the one that holds the arm.
  uint32_t k = brace - 2;
  while (k > 0) {
    --k;
    if (t[k].kind == Kind::Close) {
      if (s.partner[k] >= k) return std::nullopt;
      k = s.partner[k];
    } else if (t[k].kind == Kind::Open) {
      break;
    }
  }
  const uint32_t group = k;
  if (t[group].kind != Kind::Open || group < 2 || !t[group - 1].is_punct('!') ||
      t[group - 2].kind != Kind::Ident) {
    return std::nullopt;
  }
  uint32_t first = group - 2;
  while (first >= 2 && t[first - 1].is_punct(':') && t[first - 2].is_punct(':')) {
    if (first >= 3 && t[first - 3].kind == Kind::Ident) {
      first -= 3;
    } else {
      first -= 2;
      break;
    }
  }
  Use owner = use;
  owner.path_first = first;
  owner.group = group;
  return owner;
}

// Whether `use` begins an arm of a select in expression position, maybe
// through selects that begin arms themselves: the arm's tokens are one
// expression, of which the call is an operand, not a statement.
bool in_expression_arm(const Source& s, const Use& use) {
  constexpr int kMaxUp = 64;
  std::optional<Use> at = use;
  for (int k = 0; k < kMaxUp; ++k) {
    at = arm_owner(s, *at);
    if (!at) return false;
    if (!place_of(s, *at).item) return true;
  }
  return false;
}

// Whether the call stands where a statement may begin.
bool starts_statement(const Source& s, const Use& use) {
  if (use.path_first == 0) return true;
  const auto& b = s.tokens[use.path_first - 1];
  return b.is_punct(';') || (b.kind == Kind::Open && b.ch == '{') ||
         (b.kind == Kind::Close && b.ch == '}');
}

// `end`, the end of an arm's tokens with the blanks before its `}` left
// out, or, when a line comment is the last thing before that `}`, the end of
// its line: what follows must not join the comment.
uint32_t past_line_comment(const Source& s, uint32_t from, uint32_t end, uint32_t close) {
  if (from >= close) return end;
  native::lexer::Lexer gap(s.text.substr(from, close - from));
  std::optional<uint32_t> after;
  while (!gap.done()) {
    const native::lexer::Token p = gap.next();
    if (p.kind == Kind::LineComment) after = from + p.start + p.len;
    if (p.kind == Kind::BlockComment) after.reset();
  }
  if (!after) return end;
  uint32_t at = *after;
  while (at < close && s.text[at] != '\n') ++at;
  return at < close ? at + 1 : close;
}

}  // namespace

SelectFix fix_select(const Source& source, const Use& use, const Settings& settings) {
  SelectFix out;
  Arena arena;
  const SelectPlan plan = plan_select(arena, source, use, settings);
  if (!plan.reading.ok || arena.failed()) return out;  // the audit says why
  const auto& t = source.tokens;
  Place place = place_of(source, use);
  const bool expression_arm = place.item && in_expression_arm(source, use);
  if (expression_arm) {
    // An operand from the arm's start: nothing before it binds.
    const uint32_t close = source.partner[use.group];
    const uint32_t next = close + 1;
    place.item = false;
    place.call.end = t[close].end();
    place.binds = !(next >= t.size() || t[next].is_punct(';') || t[next].is_punct(',') ||
                    t[next].kind == Kind::Close);
  }
  const char* const in_expression = "in expression position, where `select!` cannot become nothing";
  if ((plan.nothing || plan.taken) && under_attributes(source, use)) {
    out.left = "under attributes of its own, which stand for the whole call";
    return out;
  }
  if (plan.nothing) {
    if (!place.item) {
      out.left = in_expression;
      return out;
    }
    out.cuts.push_back(Cut{place.call, "", true, "never", use.call_site});
    return out;
  }
  if (plan.taken) {
    const ArmAt& arm = plan.reading.arms[*plan.taken];
    if (arm.close == arm.open + 1) {
      if (!place.item) {
        out.left = in_expression;
        return out;
      }
      out.cuts.push_back(Cut{place.call, "", true, "always", use.call_site});
      return out;
    }
    // Its tokens as written, without the blanks that stood between them and
    // the braces.
    uint32_t begin = t[arm.open].end();
    while (is_white(source.text[begin])) ++begin;
    uint32_t end = t[arm.close].start;
    while (is_white(source.text[end - 1])) --end;
    end = past_line_comment(source, t[arm.close - 1].end(), end, t[arm.close].start);
    // Where a statement begins, a block alone would be the statement:
    // `{ 5 } + 1;` is a block, then `+1`. (More trees than one bind to what
    // follows, and have their parentheses already.)
    const bool block_alone = t[arm.open + 1].kind == Kind::Open && t[arm.open + 1].ch == '{' &&
                             source.partner[arm.open + 1] + 1 == arm.close;
    const uint32_t after_call = source.partner[use.group] + 1;
    const bool followed = after_call < t.size() && t[after_call].kind != Kind::Close;
    const bool statement_start =
        !place.item && !expression_arm && followed && starts_statement(source, use);
    const bool parens = !place.item && ((place.binds && several(source, arm.open + 1, arm.close)) ||
                                        (statement_start && block_alone));
    uint32_t call_end = place.call.end;
    const uint32_t group_close = source.partner[use.group];
    const uint32_t tail = arm.close - 1;
    if (place.item && call_end != t[group_close].end() && t[tail].kind == Kind::Close &&
        t[tail].ch == '}' && source.partner[tail] >= 1 && source.partner[tail] < tail &&
        t[source.partner[tail] - 1].is_punct('!')) {
      // `select!(… => { …; m! { … } });`: in a block the `;` makes the
      // call a statement, among items it cannot stand; which this is, the
      // tokens around it do not say.
      out.left = "its arm ends in a braced macro call, which its `;` may make a statement";
      return out;
    }
    if (place.item && call_end != t[group_close].end() && !t[arm.close - 1].is_punct(';') &&
        !(t[arm.close - 1].kind == Kind::Close && t[arm.close - 1].ch == '}')) {
      // `select!(…);` stands for a statement whose `;` its tokens lack.
      call_end = t[group_close].end();
    }
    // Gates inside the call (an attribute's `#`, a macro's `!`) have edits
    // of their own, which may reach into the bytes around the arm's tokens.
    bool gated = false;
    for (uint32_t k = use.group + 1; k < group_close && !gated; ++k) {
      gated = t[k].is_punct('#') || t[k].is_punct('!');
    }
    if (!parens || !gated) {
      out.cuts.push_back(
          Cut{Bytes{place.call.begin, begin}, parens ? "(" : "", false, "always", use.call_site});
      out.cuts.push_back(
          Cut{Bytes{end, call_end}, parens ? ")" : "", false, "always", use.call_site});
      return out;
    }
    // Else the parentheses written over the arm's own selector and braces
    // only, the rest deletions, which take along the edits that reach into
    // them (of gates in the other arms, or a gate's line), where a
    // replacement would meet those edits.
    const uint32_t selector = t[arm.first].start;
    const uint32_t open_end = t[arm.open].end();
    const uint32_t close_start = t[arm.close].start;
    const uint32_t brace_end = t[arm.close].end();
    auto cut = [&](uint32_t from, uint32_t to, const char* with) {
      if (from < to || *with)
        out.cuts.push_back(Cut{Bytes{from, to}, with, false, "always", use.call_site});
    };
    cut(place.call.begin, selector, "");
    cut(selector, open_end, "(");
    cut(open_end, begin, "");
    cut(end, close_start, "");
    cut(close_start, brace_end, ")");
    cut(brace_end, call_end, "");
    return out;
  }
  for (uint32_t k = 0; k < plan.arms.size(); ++k) {
    const ArmAt& arm = plan.reading.arms[k];
    const ArmFate& fate = plan.arms[k];
    const Bytes selector{t[arm.first].start, t[arm.arrow - 1].end()};
    switch (fate.kind) {
      case ArmFate::Kind::Keep:
        break;
      case ArmFate::Kind::Drop:
        out.cuts.push_back(Cut{Bytes{t[arm.first].start, t[arm.last - 1].end()}, "", true, "never",
                               Bytes{t[arm.first].start, t[arm.close].end()}});
        break;
      case ArmFate::Kind::Wildcard:
        out.cuts.push_back(Cut{selector, "_", false, "simplify", selector});
        break;
      case ArmFate::Kind::Simplify:
        out.cuts.push_back(Cut{selector, fate.replacement, false, "simplify", selector});
        break;
    }
  }
  return out;
}

}  // namespace cli
}  // namespace toolgate
