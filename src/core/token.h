// Single-token readers. `parse_…` requires its token and fails with a fixed
// message; `parse_optional_…` consumes only on a match and never fails.
#ifndef TOOLGATE_TOKEN_H_
#define TOOLGATE_TOKEN_H_

#include <cstdint>  // uint64_t
#include <optional>
#include <string>

#include "error.h"
#include "iter.h"
#include "proc_macro.h"

namespace toolgate {
namespace token {

Status parse_punct(IterImpl& iter, char ch);
bool parse_optional_punct(IterImpl& iter, char ch);
std::optional<proc_macro::Span> parse_optional_keyword(IterImpl& iter, const char* keyword);
Result<proc_macro::Literal> parse_literal(IterImpl& iter);
Result<proc_macro::Group> parse_paren(const proc_macro::Ident& introducer, IterImpl& iter);
std::optional<proc_macro::Group> parse_optional_paren(IterImpl& iter);
Status parse_end(IterImpl& iter);

// The text of a literal read as an unsigned decimal: one or more ASCII digits,
// leading zeros allowed, nothing else, at most `max`.
std::optional<uint64_t> parse_decimal(const std::string& text, uint64_t max);

}  // namespace token
}  // namespace toolgate

#endif  // TOOLGATE_TOKEN_H_
