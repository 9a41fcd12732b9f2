#include "out/cargo_json.h"

#include <algorithm>  // max, min
#include <cstring>    // memcpy
#include <string_view>
#include <vector>

#include "out/json.h"

namespace toolgate {
namespace cli {

namespace {

void strings_to(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    json::quote_to(out, items[i]);
  }
  out += ']';
}

const char* boolean(bool b) { return b ? "true" : "false"; }

// The target as cargo's messages write it.
void target_to(std::string& out, const Subject& s) {
  if (!s.target) {
    // cargo names a target in every message; a file no target of its own
    // package reaches still belongs to the package.
    out += "{\"kind\":[\"lib\"],\"crate_types\":[\"lib\"],\"name\":";
    json::quote_to(out, s.package);
    out += ",\"src_path\":";
    json::quote_to(out, s.manifest_path);
    out += ",\"edition\":\"2015\",\"doctest\":false,\"test\":false}";
    return;
  }
  const TargetInfo& t = *s.target;
  out += "{\"kind\":";
  strings_to(out, t.kind);
  out += ",\"crate_types\":";
  strings_to(out, t.crate_types);
  out += ",\"name\":";
  json::quote_to(out, t.name);
  out += ",\"src_path\":";
  json::quote_to(out, t.src_path);
  out += ",\"edition\":";
  json::quote_to(out, t.edition);
  if (t.doc) {
    out += ",\"doc\":";
    out += boolean(*t.doc);
  }
  out += ",\"doctest\":";
  out += boolean(t.doctest);
  out += ",\"test\":";
  out += boolean(t.test);
  out += '}';
}

// `key` and `n` in decimal: a message has a dozen numbers a span, and
// snprintf's parsing of its format was a tenth of the audit's JSON.
template <size_t N>
void number(std::string& out, const char (&key)[N], uint32_t n) {
  char buf[N - 1 + 10];
  std::memcpy(buf, key, N - 1);
  char digits[10];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  std::memcpy(buf + N - 1, digits + at, sizeof digits - at);
  out.append(buf, N - 1 + sizeof digits - at);
}

// The lines a message has quoted so far, where in it: the help's spans and
// the primary one mostly show the same lines, a line of code quoted once.
class QuotedLines {
 public:
  void to(std::string& out, const Lines& lines, uint32_t number) {
    for (const Quoted& q : quoted_) {
      if (q.number == number) {
        out.append(out, q.at, q.size);
        return;
      }
    }
    const size_t at = out.size();
    json::quote_to(out, lines.line(number));
    quoted_.push_back(Quoted{number, at, out.size() - at});
  }

 private:
  struct Quoted {
    uint32_t number;
    size_t at, size;
  };
  std::vector<Quoted> quoted_;
};

// A span of bytes [begin, end) as rustc writes one: its lines' text, each
// with the columns it highlights.
void span_to(std::string& out, QuotedLines& quoted, const Subject& s, uint32_t begin, uint32_t end,
             bool primary, const std::string* replacement, const char* applicability) {
  const Lines::Place from = s.lines.place(begin);
  const Lines::Place to = s.lines.place(std::max(begin, end));
  out += "{\"file_name\":";
  json::quote_to(out, s.path);
  number(out, ",\"byte_start\":", begin);
  number(out, ",\"byte_end\":", end);
  number(out, ",\"line_start\":", from.line);
  number(out, ",\"line_end\":", to.line);
  number(out, ",\"column_start\":", from.column);
  number(out, ",\"column_end\":", to.column);
  out += primary ? ",\"is_primary\":true,\"text\":[" : ",\"is_primary\":false,\"text\":[";
  for (uint32_t n = from.line; n <= to.line; ++n) {
    out += n == from.line ? "{\"text\":" : ",{\"text\":";
    quoted.to(out, s.lines, n);
    number(out, ",\"highlight_start\":", n == from.line ? from.column : 1);
    if (n == to.line) {
      number(out, ",\"highlight_end\":", to.column);
    } else {
      // Past the line's end, in characters, as rustc counts columns.
      uint32_t chars = 0;
      for (const char c : s.lines.line(n)) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      number(out, ",\"highlight_end\":", chars + 1);
    }
    out += '}';
  }
  out += "],\"label\":null,\"suggested_replacement\":";
  if (replacement) {
    json::quote_to(out, *replacement);
  } else {
    out += "null";
  }
  out += ",\"suggestion_applicability\":";
  if (applicability) {
    json::quote_to(out, applicability);
  } else {
    out += "null";
  }
  out += ",\"expansion\":null}";
}

// A child's members up to its spans, which the caller writes and closes
// with `]}`.
void child_head(std::string& out, const char* level, std::string_view message) {
  out += "{\"children\":[],\"code\":null,\"level\":\"";
  out += level;
  out += "\",\"message\":";
  json::quote_to(out, message);
  out += ",\"rendered\":null,\"spans\":[";
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether rustfix 0.6 (Debian's) would fail on a span from `begin` to
// `end`: it unindents a suggestion's lines by the least of their indents,
// each capped at its first highlighted column, and slices the first line
// from there, past where a span that starts at column 1 starts.
bool trips_rustfix(const Subject& s, uint32_t begin, uint32_t end) {
  const Lines::Place from = s.lines.place(begin);
  const Lines::Place to = s.lines.place(std::max(begin, end));
  if (from.column != 1) return false;
  for (uint32_t n = from.line; n <= to.line; ++n) {
    const std::string_view line = s.lines.line(n);
    if (line.empty() || !is_blank(line[0])) return false;
  }
  return true;
}

// The edits as suggestions. Edits that touch are joined into one: rustfix
// refuses a replacement that starts where another ended. A deletion that
// would trip rustfix 0.6 is moved past the blanks it starts with, when as
// many follow it (deleting "  a\n" before "  b" leaves what deleting
// "a\n  " leaves); an edit that cannot be so moved is `MaybeIncorrect`, as
// is an insertion at the start of the file, which rustfix takes for a
// replacement of the first byte.
void suggestions_to(std::string& out, QuotedLines& quoted, const Subject& s,
                    const std::vector<Edit>& edits, const std::vector<Edit>* file_edits) {
  for (size_t i = 0; i < edits.size();) {
    if (i) out += ',';
    uint32_t begin = edits[i].begin;
    uint32_t end = edits[i].end;
    std::string replacement = edits[i].replacement;
    for (++i; i < edits.size() && edits[i].begin == end; ++i) {
      replacement += edits[i].replacement;
      end = edits[i].end;
    }
    bool expressible = begin > 0 || end > begin;
    if (trips_rustfix(s, begin, end)) {
      uint32_t limit = static_cast<uint32_t>(s.text.size()) + 1;
      for (const Edit& e : file_edits ? *file_edits : edits) {
        if (e.begin >= end) limit = std::min(limit, e.begin);
      }
      uint32_t k = 0;
      while (replacement.empty() && end + k + 1 < limit && end + k < s.text.size() &&
             is_blank(s.text[begin + k]) && s.text[begin + k] == s.text[end + k]) {
        ++k;
      }
      if (k == 0) expressible = false;
      begin += k;
      end += k;
    }
    span_to(out, quoted, s, begin, end, true, &replacement,
            expressible ? "MachineApplicable" : "MaybeIncorrect");
  }
}

// What the edits do: the message's own advice, after its last `: `, else
// the kind's.
std::string_view help_of(const Diagnosis& d) {
  const size_t colon = d.message.rfind(": ");
  if (colon == std::string_view::npos) return d.kind->help;
  return d.message.substr(colon + 2);
}

}  // namespace

std::string cargo_json(const Subject& s, const Diagnosis& d) {
  std::string out;
  out.reserve(2048 + 512 * d.edits.size());
  if (s.cargo_head.empty()) {
    std::string& head = s.cargo_head;
    head += "{\"reason\":\"compiler-message\",\"package_id\":";
    json::quote_to(head, s.package_id);
    head += ",\"manifest_path\":";
    json::quote_to(head, s.manifest_path);
    head += ",\"target\":";
    target_to(head, s);
    head += ",\"message\":{\"rendered\":";
  }
  out += s.cargo_head;
  json::quote_to(out, human_text(s, d, false));
  out += ",\"$message_type\":\"diagnostic\",\"children\":[";
  QuotedLines quoted;
  if (!d.edits.empty()) {
    child_head(out, "help", help_of(d));
    suggestions_to(out, quoted, s, d.edits, d.file_edits);
    out += "]}";
  }
  if (d.left) {
    if (!d.edits.empty()) out += ',';
    child_head(out, "note", "`cargo toolgate fix` leaves it as it is: " + *d.left);
    out += "]}";
  }
  out += "],\"code\":{\"code\":";
  json::quote_to(out, d.kind->code);
  out += ",\"explanation\":null},\"level\":";
  json::quote_to(out, d.kind->level);
  out += ",\"message\":";
  json::quote_to(out, d.message);
  out += ",\"spans\":[";
  span_to(out, quoted, s, d.at.begin, std::max(d.at.begin, d.at.end), true, nullptr, nullptr);
  out += "]}";
  if (!d.fields.empty()) {
    out += ',';
    out += d.fields;
  }
  out += "}\n";
  return out;
}

std::string build_finished(bool success) {
  return std::string("{\"reason\":\"build-finished\",\"success\":") + boolean(success) + "}\n";
}

}  // namespace cli
}  // namespace toolgate
