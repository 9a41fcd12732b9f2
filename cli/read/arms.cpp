/*
 * Reads one `select!` call twice over, for two separate questions: what its arms are, and how the
 * tokens around it limit what may replace it. The first answer comes from handing the call's
 * arguments to the macro's parser and turning the spans it returns back into token indices; the
 * second looks just at neighbouring tokens. Neither needs the other's result, but both rely on the
 * partner table to find where a group ends.
 */
#include "read/arms.h"

#include "iter.h"
#include "select.h"

namespace toolgate {
namespace cli {

using native::lexer::Kind;

SelectReading read_select(Arena& arena, const Source& source, const Use& use) {
  SelectReading out{false, {}, Error()};
  const proc_macro::TokenStream args = to_stream(arena, source, use.args_first, use.args_last);
  IterImpl iter(arena, args);
  bool wildcard = false;
  // Each arm is told whether the one before it was the wildcard, so the flag has to be carried
  // over in source order. Empty arguments skip the loop and give no arms.
  while (iter.peek()) {
    toolgate::select::Arm arm{};
    const Status read = toolgate::select::parse_arm(iter, wildcard, &arm);
    if (read.failed) {
      out.error = read.error;
      return out;
    }
    // An arena failure returns `ok` false with `error` still empty, and does so before `arm.body`
    // is followed.
    if (arena.failed()) return out;
    wildcard = arm.wildcard;
    // The spans of `to_stream` are token indices plus one.
    const uint32_t open = arm.body->span.id - 1;
    const uint32_t close = source.partner[open];
    // With `}` at token 14 and a comma at 15, `last` is 16; without the comma it is 15.
    uint32_t last = close + 1;
    if (last < use.args_last && source.tokens[last].is_punct(',')) ++last;
    out.arms.push_back(
        ArmAt{arm.selector, arm.wildcard, arm.first.id - 1, arm.arrow.id - 1, open, close, last});
  }
  out.ok = !arena.failed();
  return out;
}

namespace {

bool punct(const Source& s, uint32_t i, char c) {
  return i < s.tokens.size() && s.tokens[i].is_punct(c);
}
// Compares byte offsets, so `==` counts as touching and `= =` does not.
bool adjacent(const Source& s, uint32_t i) {
  return i > 0 && s.tokens[i - 1].kind == Kind::Punct && s.tokens[i - 1].end() == s.tokens[i].start;
}

}  // namespace

Place place_of(const Source& source, const Use& use) {
  const auto& t = source.tokens;
  const uint32_t n = static_cast<uint32_t>(t.size());
  const uint32_t close = source.partner[use.group];
  const uint32_t next = close < n ? close + 1 : n;
  const uint32_t end = close < n ? t[close].end() : static_cast<uint32_t>(source.text.size());
  Place out{false, Bytes{t[use.path_first].start, end}, false};
  const uint32_t first = use.path_first;
  bool item = first == 0;
  if (!item) {
    const uint32_t p = first - 1;
    const native::lexer::Token& before = t[p];
    if (before.is_punct(';') || (before.kind == Kind::Open && before.ch == '{') ||
        (before.kind == Kind::Close && before.ch == '}')) {
      item = true;
    } else if (before.kind == Kind::Close && before.ch == ']') {
      // An attribute's `]`, not an index's.
      const uint32_t open = source.partner[p];
      // For `#[a]` the token before `[` is `#`; for `#![a]` it is `!` with `#` before that. The
      // bound on `open` turns away a `]` without a partner.
      item = open < n && open >= 1 &&
             (punct(source, open - 1, '#') ||
              (open >= 2 && punct(source, open - 1, '!') && punct(source, open - 2, '#')));
    }
  }
  const bool braced = t[use.group].ch == '{';
  // Parentheses or brackets without a `;` after them fall through to the expression case, even
  // where a statement could begin.
  if (item && (braced || punct(source, next, ';'))) {
    out.item = true;
    if (!braced) out.call.end = t[next].end();
    return out;
  }
  // An expression. Nothing binds to it between `=` (not `==`, `<=`, `>=`,
  // `!=`), `(`, `[`, `,` or `=>` before it and `;`, `,` or a close
  // delimiter after it, or the end.
  bool loose_before = false;
  if (first > 0) {
    const uint32_t p = first - 1;
    const native::lexer::Token& b = t[p];
    if (b.kind == Kind::Open && b.ch != '{') loose_before = true;
    if (b.is_punct(',')) loose_before = true;
    // `x = select!` is loose, `x == select!` is not. `x += select!` is loose too, as `+` is not
    // among the four.
    if (b.is_punct('=')) {
      loose_before =
          !(adjacent(source, p) && (punct(source, p - 1, '=') || punct(source, p - 1, '<') ||
                                    punct(source, p - 1, '>') || punct(source, p - 1, '!')));
    }
    if (b.is_punct('>') && adjacent(source, p) && punct(source, p - 1, '=')) loose_before = true;
  }
  const bool loose_after =
      next >= n || t[next].is_punct(';') || t[next].is_punct(',') || t[next].kind == Kind::Close;
  // `let x = select! {…};` does not bind; a `.len()` after the call makes it bind.
  out.binds = !(loose_before && loose_after);
  return out;
}

}  // namespace cli
}  // namespace toolgate
