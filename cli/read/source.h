// A file's text as rustc reads it before any macro sees it: UTF-8, lexed,
// its delimiters matched; and what keeps rustc from reading it, where it
// lies and in rustc's words.
#ifndef TOOLGATE_CLI_READ_SOURCE_H_
#define TOOLGATE_CLI_READ_SOURCE_H_

#include <cstdint>  // uint32_t
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "read/gate.h"

namespace toolgate {
namespace cli {

// The first byte at which `text` stops being UTF-8, if any.
std::optional<uint32_t> invalid_utf8_at(std::string_view text);

// One thing that keeps rustc from reading a file.
struct Problem {
  uint32_t offset;
  std::string message;
};

// `text` lexed into `source`, its groups matched, and what keeps rustc from
// reading it added to `problems`: too large, not UTF-8, then the errors of
// the lexer and of the delimiters (past ten, counted rather than listed: a
// binary file or a stray quote would otherwise bury the rest). False, with
// nothing lexed, when it is too large to read at all. `source` keeps the
// room of its buffers from one file to the next.
bool read_source(std::string_view text, Source& source, std::vector<Problem>& problems);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_READ_SOURCE_H_
