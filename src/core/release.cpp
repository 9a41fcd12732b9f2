#include "release.h"

#include <string>

#include "token.h"

namespace toolgate {
namespace release {

using proc_macro::Group;
using proc_macro::Literal;

std::optional<Release> try_parse(IterImpl& iter) {
  // The compiler lexes `1.34.2` as the literal `1.34`, a `.`, the literal `2`.
  Result<Literal> first = token::parse_literal(iter);
  if (!first.ok()) return std::nullopt;
  const std::string& text = first.value().to_string();
  if (text.size() < 2 || text[0] != '1' || text[1] != '.') return std::nullopt;
  const std::optional<uint64_t> minor = token::parse_decimal(text.substr(2), UINT16_MAX);
  if (!minor) return std::nullopt;

  std::optional<uint16_t> patch;
  if (token::parse_optional_punct(iter, '.')) {
    Result<Literal> second = token::parse_literal(iter);
    if (!second.ok()) return std::nullopt;
    const std::optional<uint64_t> number =
        token::parse_decimal(second.value().to_string(), UINT16_MAX);
    if (!number) return std::nullopt;
    patch = static_cast<uint16_t>(*number);
  }
  return Release{static_cast<uint16_t>(*minor), patch};
}

Result<Release> parse(Group group, IterImpl& iter) {
  if (std::optional<Release> release = try_parse(iter)) return *release;
  return Error::group(std::move(group), "expected rustc release number, like 1.31");
}

}  // namespace release
}  // namespace toolgate
