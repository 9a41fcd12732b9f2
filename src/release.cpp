/*
 * Reads a release number from the token cursor, checking the text before and after the first dot
 * by hand. `try_parse` gives no reason for a failure and does not restore the tokens it took;
 * `parse` replaces that failure with one error over the group.
 */
#include "release.h"

#include <string>

#include "token.h"

namespace toolgate {
namespace release {

using proc_macro::Group;
using proc_macro::Literal;

namespace {

// One or more ASCII digits, nothing else, at most 65535.
std::optional<uint16_t> parse_u16(const char* begin, const char* end) {
  if (begin == end) return std::nullopt;
  uint32_t value = 0;
  for (const char* p = begin; p != end; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    // Checked after every digit, so `value` is at most 65535 before the next multiplication and 32
    // bits are enough: 65535 * 10 + 9 is 655359.
    if (value > UINT16_MAX) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

std::optional<uint16_t> parse_u16(const std::string& text) {
  return parse_u16(text.data(), text.data() + text.size());
}

}  // namespace

std::optional<Release> try_parse(IterImpl& iter) {
  // The compiler lexes `1.34.2` as the literal `1.34`, a `.`, the literal `2`.
  Result<Literal> first = token::parse_literal(iter);
  if (!first.ok()) return std::nullopt;
  const std::string& text = first.value().to_string();
  if (text.size() < 2 || text[0] != '1' || text[1] != '.') return std::nullopt;
  // For `1.34` this reads `34`; for `1.` the range is empty and the parse fails.
  const std::optional<uint16_t> minor = parse_u16(text.data() + 2, text.data() + text.size());
  if (!minor) return std::nullopt;

  std::optional<uint16_t> patch;
  if (token::parse_optional_punct(iter, '.')) {
    Result<Literal> second = token::parse_literal(iter);
    if (!second.ok()) return std::nullopt;
    patch = parse_u16(second.value().to_string());
    // An empty `patch` stands for 1.Y, so a bad number must fail here or it would pass as a
    // release without a patch.
    if (!patch) return std::nullopt;
  }
  return Release{*minor, patch};
}

Result<Release> parse(Group group, IterImpl& iter) {
  if (std::optional<Release> release = try_parse(iter)) return *release;
  return Error::group(std::move(group), "expected rustc release number, like 1.31");
}

}  // namespace release
}  // namespace toolgate
