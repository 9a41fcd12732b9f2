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
class Expr {
 public:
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

  Expr() = default;
  static Expr Stable() { return Expr(Kind::Stable); }
  static Expr Beta() { return Expr(Kind::Beta); }
  static Expr Nightly() { return Expr(Kind::Nightly); }
  static Expr NightlyDate(Date date);
  static Expr Since(Bound bound);
  static Expr Before(Bound bound);
  static Expr StableRelease(Release release);
  static Expr Not(Arena& arena, const Expr& operand);
  static Expr Any(Vec<Expr> operands);
  static Expr All(Vec<Expr> operands);

  Kind kind() const { return kind_; }
  Date date() const { return date_; }                      // NightlyDate
  Bound bound() const { return bound_; }                   // Since, Before
  Release release() const { return release_; }             // StableRelease
  const Expr& operand() const { return operands_[0]; }     // Not
  const Vec<Expr>& operands() const { return operands_; }  // Any, All

  bool eval(Version version) const;

 private:
  explicit Expr(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::Stable;
  Date date_{0, 0, 0};
  Bound bound_;
  Release release_{0, {}};
  // The operands of Any and All, or the one of Not.
  Vec<Expr> operands_;
};

namespace expr {

// Selectors nest through `not`, `any` and `all` at most this deep, so that
// no input can run the parser or the evaluation out of stack.
constexpr int kMaxDepth = 64;

// Reads one selector and leaves what follows it in `iter`.
Result<Expr> parse(IterImpl& iter);

}  // namespace expr
}  // namespace toolgate

#endif  // TOOLGATE_EXPR_H_
