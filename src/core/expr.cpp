/*
 * Parses selectors by recursive descent into a tree of Expr and evaluates that tree against a
 * version. Both entry points start at depth 0 and reach parse_word, which picks a parser by
 * keyword; the parsers for `not`, `any` and `all` come back through parse_at one level deeper.
 * Arguments in parentheses are read through a cursor of their own, which must be used up, while
 * the end of the outer cursor is left for the caller to check. The first error ends the parse and
 * is passed up unchanged.
 */
#include "expr.h"

#include "token.h"

namespace toolgate {

using proc_macro::Span;
using proc_macro::TokenTree;

Expr Expr::of(Kind kind) {
  Expr e{};
  e.kind = kind;
  return e;
}

Expr Expr::NightlyDate(Date date) {
  Expr e = of(Kind::NightlyDate);
  e.date = date;
  return e;
}

Expr Expr::Since(Bound bound) {
  Expr e = of(Kind::Since);
  e.bound = bound;
  return e;
}

Expr Expr::Before(Bound bound) {
  Expr e = of(Kind::Before);
  e.bound = bound;
  return e;
}

Expr Expr::StableRelease(Release release) {
  Expr e = of(Kind::StableRelease);
  e.release = release;
  return e;
}

Expr Expr::Not(Arena& arena, const Expr& operand) {
  Expr e = of(Kind::Not);
  // Without its operand only when the arena failed, and then the call
  // reports the failure instead of anything decided here.
  e.operands.push(arena, operand);
  return e;
}

Expr Expr::Any(Vec<Expr> operands) {
  Expr e = of(Kind::Any);
  e.operands = operands;
  return e;
}

Expr Expr::All(Vec<Expr> operands) {
  Expr e = of(Kind::All);
  e.operands = operands;
  return e;
}

bool Expr::eval(Version version) const {
  const Channel::Kind channel = version.channel.kind;
  switch (kind) {
    case Kind::Stable:
      return channel == Channel::Kind::Stable;
    case Kind::Beta:
      return channel == Channel::Kind::Beta;
    case Kind::Nightly:
      // Plain `nightly` also accepts the dev channel, whereas the dated form below compares the
      // whole channel with one nightly.
      return channel == Channel::Kind::Nightly || channel == Channel::Kind::Dev;
    case Kind::NightlyDate:
      return version.channel == Channel::Nightly(date);
    case Kind::Since:
      // A version that compares equal to the bound satisfies `since` and fails `before`, so the
      // two are exact opposites.
      return partial_cmp(version, bound) != Ordering::Less;
    case Kind::Before:
      return partial_cmp(version, bound) == Ordering::Less;
    case Kind::StableRelease:
      // The patch is compared only when the release names one: minor 70 without a patch matches
      // 70.0 and 70.1 alike, with patch 1 only the latter.
      return channel == Channel::Kind::Stable && version.minor == release.minor &&
             (!release.patch.has || version.patch == release.patch.value);
    case Kind::Not:
      // The length test comes first because there is no data[0] to read after a failed push; such
      // a Not evaluates to true.
      return operands.len == 0 || !operands.data[0].eval(version);
    // Stops at the first operand that holds. With no operands the loop never runs and the result
    // is false, where All gives true.
    case Kind::Any:
      for (uint32_t i = 0; i < operands.len; ++i) {
        if (operands.data[i].eval(version)) return true;
      }
      return false;
    case Kind::All:
      for (uint32_t i = 0; i < operands.len; ++i) {
        if (!operands.data[i].eval(version)) return false;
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
  // Lets `not(stable,)` pass like `not(stable)`; a second comma is left for parse_end to reject.
  token::parse_optional_punct(inner, ',');
  return token::parse_end(inner);
}

Result<Expr> parse_stable(IterImpl& iter) {
  const TokenTree* group = token::parse_optional_paren(iter);
  if (!group) return Expr::Stable();
  IterImpl inner(iter.arena(), group->stream);
  Result<Release> release = release::parse(*group, inner);
  if (!release.ok) return release.error;
  const Status status = finish_group(inner);
  if (status.failed) return status.error;
  return Expr::StableRelease(release.value);
}

Result<Expr> parse_nightly(IterImpl& iter) {
  const TokenTree* group = token::parse_optional_paren(iter);
  if (!group) return Expr::Nightly();
  IterImpl inner(iter.arena(), group->stream);
  Result<Date> date = date::parse(*group, inner);
  if (!date.ok) return date.error;
  const Status status = finish_group(inner);
  if (status.failed) return status.error;
  return Expr::NightlyDate(date.value);
}

Result<Expr> parse_bound(const TokenTree& keyword, IterImpl& iter, bool since) {
  Result<const TokenTree*> group = token::parse_paren(keyword, iter);
  if (!group.ok) return group.error;
  IterImpl inner(iter.arena(), group.value->stream);
  Result<Bound> bound = bound::parse(*group.value, inner);
  if (!bound.ok) return bound.error;
  const Status status = finish_group(inner);
  if (status.failed) return status.error;
  return since ? Expr::Since(bound.value) : Expr::Before(bound.value);
}

Result<Expr> parse_not(const TokenTree& keyword, IterImpl& iter, int depth) {
  Result<const TokenTree*> group = token::parse_paren(keyword, iter);
  if (!group.ok) return group.error;
  IterImpl inner(iter.arena(), group.value->stream);
  // Takes exactly one operand: in `not(stable, beta)` finish_group accepts the comma and then
  // fails on `beta`.
  Result<Expr> operand = parse_at(inner, depth + 1);
  if (!operand.ok) return operand.error;
  const Status status = finish_group(inner);
  if (status.failed) return status.error;
  return Expr::Not(iter.arena(), operand.value);
}

Result<Expr> parse_list(const TokenTree& keyword, IterImpl& iter, int depth, bool any) {
  Result<const TokenTree*> group = token::parse_paren(keyword, iter);
  if (!group.ok) return group.error;
  IterImpl inner(iter.arena(), group.value->stream);
  Vec<Expr> list{};
  // Each round reads an operand and then needs a comma or the end, so `any(stable, beta,)` and
  // `any()` both parse, while `any(stable beta)` fails at the missing comma.
  while (inner.peek()) {
    Result<Expr> operand = parse_at(inner, depth + 1);
    if (!operand.ok) return operand.error;
    list.push(iter.arena(), operand.value);
    if (!inner.peek()) break;
    const Status status = token::parse_punct(inner, ',');
    if (status.failed) return status.error;
  }
  return any ? Expr::Any(list) : Expr::All(list);
}

constexpr Str kStable = "stable"_s, kBeta = "beta"_s, kNightly = "nightly"_s, kSince = "since"_s,
              kBefore = "before"_s, kNot = "not"_s, kAny = "any"_s, kAll = "all"_s;

Result<Expr> parse_word(const TokenTree& tree, IterImpl& iter, int depth) {
  if (tree.kind != TokenTree::Kind::Ident) return Error(tree.span, kKeywordMessage);
  const Str word = tree.text;
  // By length first, so that a keyword is found with one or two comparisons
  // rather than up to eight, each a call at -O0, as users build the library.
  static_assert(kStable.len == kBefore.len && kNot.len == kAny.len && kAny.len == kAll.len,
                "the words that share a case below");
  switch (word.len) {
    case kSince.len:
      if (word == kSince) return parse_bound(tree, iter, true);
      break;
    case kStable.len:
      if (word == kStable) return parse_stable(iter);
      if (word == kBefore) return parse_bound(tree, iter, false);
      break;
    case kBeta.len:
      if (word == kBeta) return Expr::Beta();
      break;
    case kNightly.len:
      if (word == kNightly) return parse_nightly(iter);
      break;
    case kNot.len:
      if (word == kNot || word == kAny || word == kAll) {
        // The outermost selector has depth 0, so depth 63 is the 64th level and the last allowed.
        // This bounds the recursion here and, with it, that of eval over the parsed tree. Words
        // that nest no selector skip the test and can stand inside the 64th group.
        if (depth >= kMaxDepth) return Error(tree.span, kDepthMessage);
        if (word == kNot) return parse_not(tree, iter, depth);
        return parse_list(tree, iter, depth, word == kAny);
      }
      break;
    default:
      break;
  }
  return Error(tree.span, kKeywordMessage);
}

Result<Expr> parse_at(IterImpl& iter, int depth) {
  const TokenTree* tree = iter.next();
  // With no token to point at, the error goes to the call site. `not()` ends here, but an empty
  // list does not, since its loop peeks first.
  if (!tree) return Error(Span::call_site(), kKeywordMessage);
  return parse_word(*tree, iter, depth);
}

}  // namespace

Result<Expr> parse(IterImpl& iter) { return parse_at(iter, 0); }

// The keyword comes apart from the cursor, which holds only what follows it, so a caller can pass
// a word that is in no stream.
Result<Expr> parse_after(const TokenTree& keyword, IterImpl& iter) {
  return parse_word(keyword, iter, 0);
}

}  // namespace expr
}  // namespace toolgate
