#include "out/json.h"

#include <cstdint>  // uint64_t
#include <cstdio>   // snprintf
#include <cstring>  // memcpy

#include "lexer.h"

namespace toolgate {
namespace cli {
namespace json {

namespace {

// The bytes that a run without escapes stops at: controls, `"`, a backslash, DEL
// and every byte of UTF-8 beyond ASCII, looked up rather than compared one
// by one, for a run is most of what cargo's JSON writes.
struct Stops {
  bool at[256];
  constexpr Stops() : at() {
    for (int c = 0; c < 256; ++c) at[c] = c < 0x20 || c >= 0x7F || c == '"' || c == '\\';
  }
};
constexpr Stops kStops;

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// Whether any of the eight bytes of `w` is zero: exact as to whether, if
// not as to which.
constexpr uint64_t any_zero(uint64_t w) { return (w - kOnes) & ~w & kHighs; }

// Whether any of the eight bytes at `p` is a stop. Eight at a time, for a
// line of JSON is kilobytes of plain text and a byte at a time was most of
// its quoting.
bool any_stop(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const uint64_t control = (w - 0x20 * kOnes) & ~w & kHighs;  // below 0x20
  return ((w & kHighs) | control | any_zero(w ^ (0x7F * kOnes)) | any_zero(w ^ ('"' * kOnes)) |
          any_zero(w ^ ('\\' * kOnes))) != 0;
}

}  // namespace

void quote_to(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // A run that needs no escape, in one piece: most text is.
    size_t j = i;
    while (j + 8 <= text.size() && !any_stop(text.data() + j)) j += 8;
    while (j < text.size() && !kStops.at[static_cast<unsigned char>(text[j])]) ++j;
    if (j > i) {
      out.append(text.data() + i, j - i);
      i = j;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\n') {
      out += "\\n", ++i;
    } else if (c == '\t') {
      out += "\\t", ++i;
    } else if (c == '\r') {
      out += "\\r", ++i;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
    } else if (const size_t n = native::lexer::utf8_len(text, i)) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out += '"';
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  quote_to(out, text);
  return out;
}

}  // namespace json
}  // namespace cli
}  // namespace toolgate
