#include "read/source.h"

#include <cstring>  // memcpy
#include <utility>  // move

#include "lexer.h"
#include "read/scan.h"

namespace toolgate {
namespace cli {

namespace lexer = native::lexer;

namespace {

// Past this many, the errors of one file are counted rather than listed.
constexpr size_t kErrorsShown = 10;

}  // namespace

std::optional<uint32_t> invalid_utf8_at(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      // Most text is ASCII: eight bytes at a time past it.
      uint64_t word;
      while (i + 8 <= n && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080u) == 0))
        i += 8;
      while (i < n && s[i] < 0x80) ++i;
      continue;
    }
    const uint32_t len = lexer::utf8_len(text, i);
    if (len == 0) return static_cast<uint32_t>(i);
    i += len;
  }
  return std::nullopt;
}

bool read_source(std::string_view text, Source& source, std::vector<Problem>& problems) {
  if (text.size() > lexer::kMaxInput) {
    problems.push_back({0, "file too large to audit: " + std::to_string(text.size()) +
                               " bytes, at most 4 GiB - 1"});
    return false;
  }
  const std::optional<uint32_t> bad_utf8 = invalid_utf8_at(text);
  if (bad_utf8) {
    problems.push_back({*bad_utf8, "not UTF-8 (byte " + std::to_string(*bad_utf8) +
                                       "): rustc cannot read this file; the rest of it is still "
                                       "audited"});
  }

  // The lexer fills the source's own token buffer, and keeps its room.
  lexer::Lexed lexed;
  lexed.tokens.swap(source.tokens);
  lexer::lex(text, lexed);
  source.text = text;
  source.tokens.swap(lexed.tokens);
  size_t errors = 0;
  for (const lexer::Token& e : lexed.errors) {
    if (bad_utf8 && e.fault == lexer::Fault::InvalidUtf8) continue;
    if (errors++ < kErrorsShown) problems.push_back({e.start, lexer::message(e, text)});
  }
  for (DelimiterError& e : match_groups(source)) {
    if (errors++ < kErrorsShown) problems.push_back({e.offset, std::move(e.message)});
  }
  if (errors > kErrorsShown) {
    problems.push_back({static_cast<uint32_t>(text.size()),
                        std::to_string(errors - kErrorsShown) + " more errors in this file"});
  }
  return true;
}

}  // namespace cli
}  // namespace toolgate
