// Selectors: their parsed form, their evaluation and their parser.
#ifndef TOOLGATE_EXPR_H_
#define TOOLGATE_EXPR_H_

#include "arena.h"
#include "bound.h"
#include "date.h"
#include "error.h"
#include "iter.h"
#include "release.h"
#include "version.h"

namespace toolgate {

// A tree in the call's arena, built once by the parser.
struct Expr {
  enum class Kind : uint8_t {
    Stable,
    Beta,
    Nightly,
    NightlyDate,
    Since,
    Before,
    StableRelease,
    Not,
    Any,
    All,
  };

  Kind kind;
  Date date;        // NightlyDate
  Bound bound;      // Since, Before
  Release release;  // StableRelease
  // The operands of Any and All, or the one of Not.
  Vec<Expr> operands;

  static Expr Stable() { return of(Kind::Stable); }
  static Expr Beta() { return of(Kind::Beta); }
  static Expr Nightly() { return of(Kind::Nightly); }
  static Expr NightlyDate(Date date);
  static Expr Since(Bound bound);
  static Expr Before(Bound bound);
  static Expr StableRelease(Release release);
  static Expr Not(Arena& arena, const Expr& operand);
  static Expr Any(Vec<Expr> operands);
  static Expr All(Vec<Expr> operands);
  static Expr of(Kind kind);

  bool eval(Version version) const;
};

namespace expr {

// Selectors nest through `not`, `any` and `all` at most this deep, so that
// no input can run the parser or the evaluation out of stack.
constexpr int kMaxDepth = 64;

// Reads one selector and leaves what follows it in `iter`.
Result<Expr> parse(IterImpl& iter);
// The same for a selector whose first token, `keyword`, was read already.
Result<Expr> parse_after(const proc_macro::TokenTree& keyword, IterImpl& iter);

}  // namespace expr
}  // namespace toolgate

#endif  // TOOLGATE_EXPR_H_
