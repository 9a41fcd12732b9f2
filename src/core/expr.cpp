#include "expr.h"

#include "token.h"

namespace toolgate {

using proc_macro::Span;
using proc_macro::TokenTree;

Expr Expr::NightlyDate(Date date) {
  Expr e(Kind::NightlyDate);
  e.date_ = date;
  return e;
}

Expr Expr::Since(Bound bound) {
  Expr e(Kind::Since);
  e.bound_ = bound;
  return e;
}

Expr Expr::Before(Bound bound) {
  Expr e(Kind::Before);
  e.bound_ = bound;
  return e;
}

Expr Expr::StableRelease(Release release) {
  Expr e(Kind::StableRelease);
  e.release_ = release;
  return e;
}

Expr Expr::Not(Arena& arena, const Expr& operand) {
  Expr e(Kind::Not);
  // Without its operand only when the arena failed, and then the call
  // reports the failure instead of anything decided here.
  e.operands_.push(arena, operand);
  return e;
}

Expr Expr::Any(Vec<Expr> operands) {
  Expr e(Kind::Any);
  e.operands_ = static_cast<Vec<Expr>&&>(operands);
  return e;
}

Expr Expr::All(Vec<Expr> operands) {
  Expr e(Kind::All);
  e.operands_ = static_cast<Vec<Expr>&&>(operands);
  return e;
}

bool Expr::eval(Version version) const {
  const Channel::Kind channel = version.channel.kind();
  switch (kind_) {
    case Kind::Stable:
      return channel == Channel::Kind::Stable;
    case Kind::Beta:
      return channel == Channel::Kind::Beta;
    case Kind::Nightly:
      return channel == Channel::Kind::Nightly || channel == Channel::Kind::Dev;
    case Kind::NightlyDate:
      return version.channel == Channel::Nightly(date_);
    case Kind::Since:
      return *partial_cmp(version, bound_) != Ordering::Less;
    case Kind::Before:
      return *partial_cmp(version, bound_) == Ordering::Less;
    case Kind::StableRelease:
      return channel == Channel::Kind::Stable && version.minor == release_.minor &&
             (!release_.patch || version.patch == *release_.patch);
    case Kind::Not:
      return operands_.empty() || !operands_[0].eval(version);
    case Kind::Any:
      for (const Expr& operand : operands_) {
        if (operand.eval(version)) return true;
      }
      return false;
    case Kind::All:
      for (const Expr& operand : operands_) {
        if (!operand.eval(version)) return false;
      }
      return true;
  }
  return false;
}

namespace expr {

namespace {

constexpr const char kKeywordMessage[] =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
static_assert(kMaxDepth == 64, "the message below states the depth");
constexpr const char kDepthMessage[] =
    "selector nested too deeply: at most 64 levels of `not`, `any` and `all`";

Result<Expr> parse_at(IterImpl& iter, int depth);

// After the argument of a group: one optional comma, then nothing.
Status finish_group(IterImpl& inner) {
  token::parse_optional_punct(inner, ',');
  return token::parse_end(inner);
}

Result<Expr> parse_stable(IterImpl& iter) {
  const TokenTree* group = token::parse_optional_paren(iter);
  if (!group) return Expr::Stable();
  IterImpl inner(iter.arena(), group->stream());
  Result<Release> release = release::parse(*group, inner);
  if (!release.ok()) return release.error();
  if (Status err = finish_group(inner)) return *err;
  return Expr::StableRelease(release.value());
}

Result<Expr> parse_nightly(IterImpl& iter) {
  const TokenTree* group = token::parse_optional_paren(iter);
  if (!group) return Expr::Nightly();
  IterImpl inner(iter.arena(), group->stream());
  Result<Date> date = date::parse(*group, inner);
  if (!date.ok()) return date.error();
  if (Status err = finish_group(inner)) return *err;
  return Expr::NightlyDate(date.value());
}

Result<Expr> parse_bound(const TokenTree& keyword, IterImpl& iter, bool since) {
  Result<const TokenTree*> group = token::parse_paren(keyword, iter);
  if (!group.ok()) return group.error();
  IterImpl inner(iter.arena(), group.value()->stream());
  Result<Bound> bound = bound::parse(*group.value(), inner);
  if (!bound.ok()) return bound.error();
  if (Status err = finish_group(inner)) return *err;
  return since ? Expr::Since(bound.value()) : Expr::Before(bound.value());
}

Result<Expr> parse_not(const TokenTree& keyword, IterImpl& iter, int depth) {
  Result<const TokenTree*> group = token::parse_paren(keyword, iter);
  if (!group.ok()) return group.error();
  IterImpl inner(iter.arena(), group.value()->stream());
  Result<Expr> operand = parse_at(inner, depth + 1);
  if (!operand.ok()) return operand.error();
  if (Status err = finish_group(inner)) return *err;
  return Expr::Not(iter.arena(), operand.value());
}

Result<Expr> parse_list(const TokenTree& keyword, IterImpl& iter, int depth, bool any) {
  Result<const TokenTree*> group = token::parse_paren(keyword, iter);
  if (!group.ok()) return group.error();
  IterImpl inner(iter.arena(), group.value()->stream());
  Vec<Expr> list;
  while (inner.peek()) {
    Result<Expr> operand = parse_at(inner, depth + 1);
    if (!operand.ok()) return operand.error();
    list.push(iter.arena(), operand.value());
    if (!inner.peek()) break;
    if (Status err = token::parse_punct(inner, ',')) return *err;
  }
  return any ? Expr::Any(list) : Expr::All(list);
}

Result<Expr> parse_at(IterImpl& iter, int depth) {
  const TokenTree* tree = iter.next();
  if (!tree) return Error(Span::call_site(), kKeywordMessage);
  if (!tree->is_ident()) return Error(tree->span(), kKeywordMessage);
  const Str word = tree->text();
  if (word == "stable") return parse_stable(iter);
  if (word == "beta") return Expr::Beta();
  if (word == "nightly") return parse_nightly(iter);
  if (word == "since") return parse_bound(*tree, iter, true);
  if (word == "before") return parse_bound(*tree, iter, false);
  const bool nests = word == "not" || word == "any" || word == "all";
  if (!nests) return Error(tree->span(), kKeywordMessage);
  if (depth >= kMaxDepth) return Error(tree->span(), kDepthMessage);
  if (word == "not") return parse_not(*tree, iter, depth);
  return parse_list(*tree, iter, depth, word == "any");
}

}  // namespace

Result<Expr> parse(IterImpl& iter) { return parse_at(iter, 0); }

}  // namespace expr
}  // namespace toolgate
