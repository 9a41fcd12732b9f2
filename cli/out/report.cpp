#include "out/report.h"

#include <algorithm>
#include <cstring>  // memchr
#include <optional>

#include "lexer.h"
#include "out/json.h"

namespace toolgate {
namespace cli {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// `printable` appended to `out`, also giving the display columns at which
// the byte offsets `marks[0]` and `marks[1]` of `text` land (an offset
// inside a character maps to the character's column; one at the end, past
// the last).
void display(std::string& out, std::string_view text, const uint32_t* marks = nullptr,
             uint32_t* columns = nullptr) {
  out.reserve(out.size() + text.size());
  uint32_t column = 0;
  for (size_t i = 0; i < text.size();) {
    // A run of printable ASCII, a column a byte, in one piece: most text is.
    size_t j = i;
    while (j < text.size() && text[j] >= 0x20 && text[j] < 0x7F) ++j;
    if (j > i) {
      out.append(text.data() + i, j - i);
      if (marks) {
        for (int m = 0; m < 2; ++m) {
          if (marks[m] >= i && marks[m] < j)
            columns[m] = column + (marks[m] - static_cast<uint32_t>(i));
        }
      }
      column += static_cast<uint32_t>(j - i);
      i = j;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = 1;
    uint32_t width = 1;
    if (c == '\t') {
      out += "    ";
      width = 4;
    } else if (c == '\n') {
      out += '\n';
    } else if (c < 0x20 || c == 0x7F) {
      out += kReplacement;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((n = native::lexer::utf8_len(text, i)) != 0) {
      out.append(text.substr(i, n));
    } else {
      n = 1;
      out += kReplacement;
    }
    if (marks) {
      for (int m = 0; m < 2; ++m) {
        if (marks[m] >= i && marks[m] < i + n) columns[m] = column;
      }
    }
    column += width;
    i += n;
  }
  if (marks) {
    for (int m = 0; m < 2; ++m) {
      if (marks[m] >= text.size()) columns[m] = column;
    }
  }
}

// The escapes rustc's human output uses.
constexpr const char* kReset = "\x1b[0m";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kBlue = "\x1b[1;34m";

const char* level_color(std::string_view level) {
  if (level == "error") return "\x1b[1;31m";
  if (level == "warning") return "\x1b[1;33m";
  if (level == "note") return "\x1b[1;32m";
  return "\x1b[1;36m";  // help
}

// `text` appended in the colour `how`, when `color`.
void paint(std::string& out, const char* how, std::string_view text, bool color) {
  if (color) out += how;
  out += text;
  if (color) out += kReset;
}

void put_headline(std::string& out, std::string_view level, std::string_view message, bool color) {
  paint(out, level_color(level), level, color);
  if (color) out += kBold;
  out += ": ";
  display(out, message);
  if (color) out += kReset;
  out += '\n';
}

// The decimal digits of `n`, appended.
void put_number(std::string& out, uint32_t n) {
  char digits[10];
  size_t k = sizeof digits;
  do {
    digits[--k] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.append(digits + k, sizeof digits - k);
}

// `text` as a JSON string, or `null` where there is none.
template <typename Text>
void quote_or_null(std::string& out, const std::optional<Text>& text) {
  if (text) {
    json::quote_to(out, *text);
  } else {
    out += "null";
  }
}

// The members that say where, in both the audit's and the fix's JSON.
void where_to(std::string& out, std::string_view package, std::string_view file, Lines::Place begin,
              Lines::Place end) {
  out += "\"package\":";
  json::quote_to(out, package);
  out += ",\"file\":";
  json::quote_to(out, file);
  out += ",\"line\":";
  put_number(out, begin.line);
  out += ",\"column\":";
  put_number(out, begin.column);
  out += ",\"end_line\":";
  put_number(out, end.line);
  out += ",\"end_column\":";
  put_number(out, end.column);
}

}  // namespace

Lines::Lines(std::string_view text) : text_(text), starts_{0} {
  // Room for lines of 32 bytes on average, code's being longer.
  starts_.reserve(text.size() / 32 + 1);
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  while (const void* nl = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
    at = static_cast<const char*>(nl) + 1;
    starts_.push_back(static_cast<uint32_t>(at - text.data()));
  }
}

Lines::Place Lines::place(uint32_t offset) const {
  offset = std::min<uint32_t>(offset, static_cast<uint32_t>(text_.size()));
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset) - 1;
  uint32_t column = 1;
  for (uint32_t i = *it; i < offset; ++i) {
    if (!is_continuation(static_cast<unsigned char>(text_[i]))) ++column;
  }
  return Place{static_cast<uint32_t>(it - starts_.begin()) + 1, column};
}

std::string_view Lines::line(uint32_t number) const {
  if (number == 0 || number > starts_.size()) return {};
  const uint32_t begin = starts_[number - 1];
  const bool ended = number < starts_.size();
  uint32_t end = ended ? starts_[number] - 1 : static_cast<uint32_t>(text_.size());
  if (ended && end > begin && text_[end - 1] == '\r') --end;
  return text_.substr(begin, end - begin);
}

std::string printable(std::string_view text) {
  std::string out;
  display(out, text);
  return out;
}

std::string headline(std::string_view level, std::string_view message, bool color) {
  std::string out;
  put_headline(out, level, message, color);
  return out;
}

std::string human(std::string_view level, std::string_view message, std::string_view file,
                  std::string_view text, const Lines& lines, Bytes at, bool color) {
  const Lines::Place where = lines.place(at.begin);
  const uint32_t begin = std::min<uint32_t>(at.begin, static_cast<uint32_t>(text.size()));
  uint32_t start = begin;
  while (start > 0 && text[start - 1] != '\n') --start;
  size_t stop = text.find('\n', start);
  if (stop == std::string_view::npos) stop = text.size();
  std::string_view line = text.substr(start, stop - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  const uint32_t end = std::max(at.end, at.begin);
  const uint32_t marks[2] = {static_cast<uint32_t>(std::min<size_t>(begin - start, line.size())),
                             static_cast<uint32_t>(std::min<size_t>(end - start, line.size()))};
  uint32_t columns[2] = {0, 0};

  // One string, made once: a finding's few lines hold the message, the
  // path, the source line and as many carets again.
  std::string out;
  out.reserve(message.size() + file.size() + 2 * line.size() + (color ? 160 : 64));
  put_headline(out, level, message, color);
  std::string number;
  put_number(number, where.line);
  const size_t pad = number.size();
  out.append(pad, ' ');
  paint(out, kBlue, "-->", color);
  out += ' ';
  display(out, file);
  out += ':';
  out += number;
  out += ':';
  put_number(out, where.column);
  out += '\n';
  out.append(pad + 1, ' ');
  paint(out, kBlue, "|", color);
  out += '\n';
  if (color) out += kBlue;
  out += number;
  out += " |";
  if (color) out += kReset;
  // Every byte of a line shows as something: it shows empty only when empty.
  if (!line.empty()) out += ' ';
  display(out, line, marks, columns);
  out += '\n';
  const uint32_t from = columns[0];
  const uint32_t to = columns[1];
  const uint32_t carets = std::max<uint32_t>(1, to > from ? to - from : 0);
  out.append(pad + 1, ' ');
  paint(out, kBlue, "|", color);
  out += ' ';
  out.append(from, ' ');
  if (color) out += level_color(level);
  out.append(carets, '^');
  if (color) out += kReset;
  out += '\n';
  return out;
}

std::string json_fields(const Finding& f, const Lines& lines, std::string_view package) {
  const Lines::Place begin = lines.place(f.at.begin);
  const Lines::Place end = lines.place(std::max(f.at.end, f.at.begin));
  // Written into one string: a finding's dozen members as temporaries,
  // joined, cost as much as the rest of its line.
  std::string out;
  out.reserve(192 + package.size() + f.file.size() + (f.selector ? f.selector->size() : 0) +
              (f.replacement ? f.replacement->size() : 0));
  where_to(out, package, f.file, begin, end);
  out += ",\"offset\":";
  put_number(out, f.at.begin);
  out += ",\"macro\":";
  quote_or_null(out, f.macro ? std::optional<std::string_view>(name_of(*f.macro)) : std::nullopt);
  out += ",\"selector\":";
  quote_or_null(out, f.selector);
  out += ",\"verdict\":";
  json::quote_to(out, verdict_name(f.verdict));
  out += ",\"replacement\":";
  quote_or_null(out, f.replacement);
  return out;
}

std::string edit_fields(const Edit& e, std::string_view package, std::string_view rel,
                        std::string_view text, const Lines& lines) {
  const Lines::Place begin = lines.place(e.begin);
  const Lines::Place end = lines.place(e.end);
  const std::string_view replaced = text.substr(e.begin, e.end - e.begin);
  std::string out;
  out.reserve(160 + package.size() + rel.size() + e.verdict.size() + replaced.size() +
              e.replacement.size());
  where_to(out, package, rel, begin, end);
  out += ",\"verdict\":";
  json::quote_to(out, e.verdict);
  out += ",\"replaced\":";
  json::quote_to(out, replaced);
  out += ",\"replacement\":";
  json::quote_to(out, e.replacement);
  return out;
}

}  // namespace cli
}  // namespace toolgate
