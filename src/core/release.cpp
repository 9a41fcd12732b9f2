/*
 * Reads a release number off the token iterator: the minor from the text after `1.`, the patch
 * from an optional second literal. `parse` only turns an empty result of `try_parse` into an
 * error. Tokens read before a failure stay consumed.
 */
#include "release.h"

#include "token.h"

namespace toolgate {
namespace release {

using proc_macro::TokenTree;

Option<Release> try_parse(IterImpl& iter) {
  // The compiler lexes `1.34.2` as the literal `1.34`, a `.`, the literal `2`.
  Result<const TokenTree*> first = token::parse_literal(iter);
  if (!first.ok) return {};
  const Str text = first.value->text;
  // The length test must come first to keep both reads in bounds.
  if (text.len < 2 || text.ptr[0] != '1' || text.ptr[1] != '.') return {};
  const Option<uint64_t> minor = token::parse_decimal(Str(text.ptr + 2, text.len - 2), UINT16_MAX);
  if (!minor.has) return {};

  Option<uint16_t> patch{};
  // Once the `.` is taken, a patch must follow.
  if (token::parse_optional_punct(iter, '.')) {
    Result<const TokenTree*> second = token::parse_literal(iter);
    if (!second.ok) return {};
    const Option<uint64_t> number = token::parse_decimal(second.value->text, UINT16_MAX);
    if (!number.has) return {};
    patch = some(static_cast<uint16_t>(number.value));
  }
  return some(Release{static_cast<uint16_t>(minor.value), patch});
}

Result<Release> parse(const TokenTree& group, IterImpl& iter) {
  const Option<Release> release = try_parse(iter);
  if (release.has) return release.value;
  return Error::group(iter.arena(), group, "expected rustc release number, like 1.31");
}

}  // namespace release
}  // namespace toolgate
