#include "expr.h"

#include <string>
#include <utility>

#include "token.h"

namespace toolgate {

using proc_macro::Group;
using proc_macro::Ident;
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

Expr Expr::Not(Expr operand) {
  Expr e(Kind::Not);
  e.operands_.reserve(1);
  e.operands_.push_back(std::move(operand));
  return e;
}

Expr Expr::Any(std::vector<Expr> operands) {
  Expr e(Kind::Any);
  e.operands_ = std::move(operands);
  return e;
}

Expr Expr::All(std::vector<Expr> operands) {
  Expr e(Kind::All);
  e.operands_ = std::move(operands);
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
    case Kind::Since: {
      const std::optional<Ordering> order = partial_cmp(version, bound_);
      return order == Ordering::Equal || order == Ordering::Greater;
    }
    case Kind::Before:
      return partial_cmp(version, bound_) == Ordering::Less;
    case Kind::StableRelease:
      return channel == Channel::Kind::Stable && version.minor == release_.minor &&
             (!release_.patch || version.patch == *release_.patch);
    case Kind::Not:
      return !operands_[0].eval(version);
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

Result<Expr> parse_at(IterImpl& iter, int depth);

// After the argument of a group: one optional comma, then nothing.
Status finish_group(IterImpl& inner) {
  token::parse_optional_punct(inner, ',');
  return token::parse_end(inner);
}

template <class Value, class Make>
Result<Expr> finish(Result<Value> value, IterImpl& inner, Make make) {
  if (!value.ok()) return std::move(value.error());
  if (Status err = finish_group(inner)) return std::move(*err);
  return make(value.value());
}

Result<Expr> parse_stable(IterImpl& iter) {
  std::optional<Group> group = token::parse_optional_paren(iter);
  if (!group) return Expr::Stable();
  IterImpl inner(group->stream());
  return finish(release::parse(std::move(*group), inner), inner, Expr::StableRelease);
}

Result<Expr> parse_nightly(IterImpl& iter) {
  std::optional<Group> group = token::parse_optional_paren(iter);
  if (!group) return Expr::Nightly();
  IterImpl inner(group->stream());
  return finish(date::parse(std::move(*group), inner), inner, Expr::NightlyDate);
}

template <class Make>
Result<Expr> parse_bound(const Ident& keyword, IterImpl& iter, Make make) {
  Result<Group> group = token::parse_paren(keyword, iter);
  if (!group.ok()) return std::move(group.error());
  IterImpl inner(group.value().stream());
  return finish(bound::parse(std::move(group.value()), inner), inner, make);
}

Result<Expr> parse_since(const Ident& keyword, IterImpl& iter) {
  return parse_bound(keyword, iter, Expr::Since);
}

Result<Expr> parse_before(const Ident& keyword, IterImpl& iter) {
  return parse_bound(keyword, iter, Expr::Before);
}

Result<Expr> parse_not(const Ident& keyword, IterImpl& iter, int depth) {
  Result<Group> group = token::parse_paren(keyword, iter);
  if (!group.ok()) return std::move(group.error());
  // Nothing here reports over the group, so its contents can move out.
  IterImpl inner(std::move(group.value()).stream());
  return finish(parse_at(inner, depth + 1), inner,
                [](Expr& operand) { return Expr::Not(std::move(operand)); });
}

Result<std::vector<Expr>> parse_comma_separated(IterImpl& iter, int depth) {
  std::vector<Expr> list;
  while (iter.peek()) {
    Result<Expr> operand = parse_at(iter, depth);
    if (!operand.ok()) return std::move(operand.error());
    list.push_back(std::move(operand.value()));
    if (!iter.peek()) break;
    if (Status err = token::parse_punct(iter, ',')) return std::move(*err);
  }
  return list;
}

template <class Make>
Result<Expr> parse_list(const Ident& keyword, IterImpl& iter, int depth, Make make) {
  Result<Group> group = token::parse_paren(keyword, iter);
  if (!group.ok()) return std::move(group.error());
  IterImpl inner(std::move(group.value()).stream());
  Result<std::vector<Expr>> list = parse_comma_separated(inner, depth + 1);
  if (!list.ok()) return std::move(list.error());
  return make(std::move(list.value()));
}

Result<Expr> parse_at(IterImpl& iter, int depth) {
  std::optional<TokenTree> tree = iter.next();
  if (!tree) return Error(Span::call_site(), kKeywordMessage);
  const Ident* ident = tree->ident();
  if (!ident) return Error(tree->span(), kKeywordMessage);
  const std::string& word = ident->to_string();
  if (word == "stable") return parse_stable(iter);
  if (word == "beta") return Expr::Beta();
  if (word == "nightly") return parse_nightly(iter);
  if (word == "since") return parse_since(*ident, iter);
  if (word == "before") return parse_before(*ident, iter);
  const bool nests = word == "not" || word == "any" || word == "all";
  if (!nests) return Error(ident->span(), kKeywordMessage);
  if (depth >= kMaxDepth) {
    return Error(ident->span(), "selector nested too deeply: at most " + std::to_string(kMaxDepth) +
                                    " levels of `not`, `any` and `all`");
  }
  if (word == "not") return parse_not(*ident, iter, depth);
  if (word == "any") return parse_list(*ident, iter, depth, Expr::Any);
  return parse_list(*ident, iter, depth, Expr::All);
}

}  // namespace

Result<Expr> parse(IterImpl& iter) { return parse_at(iter, 0); }

}  // namespace expr
}  // namespace toolgate
