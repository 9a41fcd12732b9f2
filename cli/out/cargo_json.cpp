#include "out/cargo_json.h"

#include <algorithm>  // max, min
#include <cstdio>     // snprintf

#include "out/json.h"

namespace toolgate {
namespace cli {

namespace {

std::string strings(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + json::quote(items[i]);
  return out + "]";
}

const char* boolean(bool b) { return b ? "true" : "false"; }

// The target as cargo's messages write it.
std::string target_json(const Subject& s) {
  if (!s.target) {
    // cargo names a target in every message; a file no target of its own
    // package reaches still belongs to the package.
    return "{\"kind\":[\"lib\"],\"crate_types\":[\"lib\"],\"name\":" + json::quote(s.package) +
           ",\"src_path\":" + json::quote(s.manifest_path) +
           ",\"edition\":\"2015\",\"doctest\":false,\"test\":false}";
  }
  const TargetInfo& t = *s.target;
  std::string out = "{\"kind\":" + strings(t.kind) + ",\"crate_types\":" + strings(t.crate_types);
  out += ",\"name\":" + json::quote(t.name) + ",\"src_path\":" + json::quote(t.src_path);
  out += ",\"edition\":" + json::quote(t.edition);
  if (t.doc) out += std::string(",\"doc\":") + boolean(*t.doc);
  out += std::string(",\"doctest\":") + boolean(t.doctest) + ",\"test\":" + boolean(t.test) + "}";
  return out;
}

void number(std::string& out, const char* key, uint32_t n) {
  out += key;
  char buf[16];
  out.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%u", n)));
}

// A span of bytes [begin, end) as rustc writes one: its lines' text, each
// with the columns it highlights.
std::string span_json(const Subject& s, uint32_t begin, uint32_t end, bool primary,
                      const std::string* replacement, const char* applicability) {
  const Lines::Place from = s.lines.place(begin);
  const Lines::Place to = s.lines.place(std::max(begin, end));
  std::string out = "{\"file_name\":";
  out.reserve(256);
  json::quote_to(out, s.path);
  number(out, ",\"byte_start\":", begin);
  number(out, ",\"byte_end\":", end);
  number(out, ",\"line_start\":", from.line);
  number(out, ",\"line_end\":", to.line);
  number(out, ",\"column_start\":", from.column);
  number(out, ",\"column_end\":", to.column);
  out += primary ? ",\"is_primary\":true,\"text\":[" : ",\"is_primary\":false,\"text\":[";
  for (uint32_t n = from.line; n <= to.line; ++n) {
    const std::string_view line = s.lines.line(n);
    // In characters, as rustc counts columns.
    uint32_t chars = 0;
    for (const char c : line) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    out += n == from.line ? "{\"text\":" : ",{\"text\":";
    json::quote_to(out, line);
    number(out, ",\"highlight_start\":", n == from.line ? from.column : 1);
    number(out, ",\"highlight_end\":", n == to.line ? to.column : chars + 1);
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
  return out;
}

std::string child(const char* level, const std::string& message, const std::string& spans) {
  return "{\"children\":[],\"code\":null,\"level\":\"" + std::string(level) +
         "\",\"message\":" + json::quote(message) + ",\"rendered\":null,\"spans\":[" + spans + "]}";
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
std::string suggestions(const Subject& s, const std::vector<Edit>& edits,
                        const std::vector<Edit>* file_edits) {
  std::string spans;
  for (size_t i = 0; i < edits.size();) {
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
    spans += (spans.empty() ? "" : ",") +
             span_json(s, begin, end, true, &replacement,
                       expressible ? "MachineApplicable" : "MaybeIncorrect");
  }
  return spans;
}

// What the edits do: the message's own advice, after its last `: `, else
// the kind's.
std::string help_of(const Diagnosis& d) {
  const size_t colon = d.message.rfind(": ");
  if (colon == std::string_view::npos) return d.kind->help;
  return std::string(d.message.substr(colon + 2));
}

}  // namespace

std::string cargo_json(const Subject& s, const Diagnosis& d) {
  std::string children;
  if (!d.edits.empty()) {
    children = child("help", help_of(d), suggestions(s, d.edits, d.file_edits));
  }
  if (d.left) {
    children += (children.empty() ? "" : ",") +
                child("note", "`cargo toolgate fix` leaves it as it is: " + *d.left, "");
  }
  std::string out;
  out.reserve(1024 + children.size());
  out += "{\"reason\":\"compiler-message\",\"package_id\":";
  json::quote_to(out, s.package_id);
  out += ",\"manifest_path\":";
  json::quote_to(out, s.manifest_path);
  out += ",\"target\":" + target_json(s);
  out += ",\"message\":{\"rendered\":";
  json::quote_to(out, human_text(s, d, false));
  out += ",\"$message_type\":\"diagnostic\",\"children\":[";
  out += children;
  out += "],\"code\":{\"code\":";
  json::quote_to(out, d.kind->code);
  out += ",\"explanation\":null},\"level\":";
  json::quote_to(out, d.kind->level);
  out += ",\"message\":";
  json::quote_to(out, d.message);
  out += ",\"spans\":[";
  out += span_json(s, d.at.begin, std::max(d.at.begin, d.at.end), true, nullptr, nullptr);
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
