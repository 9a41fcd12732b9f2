// Selectors: their parsed form, their evaluation and their parser.
#ifndef TOOLGATE_EXPR_H_
#define TOOLGATE_EXPR_H_

#include <vector>

#include "bound.h"
#include "date.h"
#include "error.h"
#include "iter.h"
#include "release.h"
#include "version.h"

namespace toolgate {

// A tree owned by its root; built once by the parser, never copied.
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

  static Expr Stable() { return Expr(Kind::Stable); }
  static Expr Beta() { return Expr(Kind::Beta); }
  static Expr Nightly() { return Expr(Kind::Nightly); }
  static Expr NightlyDate(Date date);
  static Expr Since(Bound bound);
  static Expr Before(Bound bound);
  static Expr StableRelease(Release release);
  static Expr Not(Expr operand);
  static Expr Any(std::vector<Expr> operands);
  static Expr All(std::vector<Expr> operands);

  Expr(Expr&&) noexcept = default;
  Expr& operator=(Expr&&) noexcept = default;

  Kind kind() const { return kind_; }
  Date date() const { return date_; }                              // NightlyDate
  Bound bound() const { return bound_; }                           // Since, Before
  Release release() const { return release_; }                     // StableRelease
  const Expr& operand() const { return operands_[0]; }             // Not
  const std::vector<Expr>& operands() const { return operands_; }  // Any, All

  bool eval(Version version) const;

 private:
  explicit Expr(Kind kind) : kind_(kind) {}

  Kind kind_;
  Date date_{0, 0, 0};
  Bound bound_ = Bound::Nightly(Date{0, 0, 0});
  Release release_{0, std::nullopt};
  // The operands of Any and All, or the one of Not: each owned by this
  // tree alone, allocated apart from it.
  std::vector<Expr> operands_;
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
