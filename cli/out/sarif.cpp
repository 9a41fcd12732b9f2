/*
 * Builds the SARIF log by joining strings: `sarif_result` turns one diagnosis into a result
 * object, and `sarif_log` wraps results that the caller has already joined with commas into a
 * single run. The two are tied by the order of `kKinds`, since a result points at its rule by
 * index and the log lists its rules in that order. Results name files against `WORKSPACE`, which
 * the log alone binds to a folder.
 */
#include "out/sarif.h"

#include <algorithm>  // max, min
#include <cstdio>     // snprintf

#include "out/json.h"

namespace toolgate {
namespace cli {

namespace {

// An `end` before `begin` is raised to it, so a reversed range gives an empty region: 10 and 4
// both land at offset 10.
std::string region(const Lines& lines, uint32_t begin, uint32_t end) {
  const Lines::Place from = lines.place(begin);
  const Lines::Place to = lines.place(std::max(begin, end));
  return "{\"startLine\":" + std::to_string(from.line) +
         ",\"startColumn\":" + std::to_string(from.column) +
         ",\"endLine\":" + std::to_string(to.line) + ",\"endColumn\":" + std::to_string(to.column) +
         "}";
}

std::string artifact(const Subject& s) {
  return "{\"uri\":" + json::quote(uri_path(s.path)) + ",\"uriBaseId\":\"WORKSPACE\"}";
}

// `kind` must point into `kKinds` itself, not at a copy, or the subtraction has no meaning.
size_t rule_index(const Kind* kind) { return static_cast<size_t>(kind - kKinds); }

}  // namespace

std::string uri_path(std::string_view path) {
  std::string out;
  for (const char ch : path) {
    // Where `char` is signed, a byte such as 0xC3 would reach `snprintf` as a negative int and
    // print as FFFFFFC3, hence the unsigned copy.
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      // Room for the percent sign, two hex digits and the closing null: a space becomes `%20`.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string sarif_result(const Subject& s, const Diagnosis& d) {
  std::string out = "{\"ruleId\":" + json::quote(d.kind->code) +
                    ",\"ruleIndex\":" + std::to_string(rule_index(d.kind)) +
                    ",\"level\":" + json::quote(d.kind->level) +
                    ",\"message\":{\"text\":" + json::quote(d.message) + "}";
  out += ",\"locations\":[{\"physicalLocation\":{\"artifactLocation\":" + artifact(s) +
         ",\"region\":" + region(s.lines, d.at.begin, d.at.end) + "}}]";
  if (!d.edits.empty()) {
    std::string replacements;
    for (const Edit& e : d.edits) {
      // The brackets make the right side a `std::string` before the comma is joined to it; two
      // plain literals cannot be added.
      replacements += (replacements.empty() ? "" : ",") +
                      ("{\"deletedRegion\":" + region(s.lines, e.begin, e.end) +
                       ",\"insertedContent\":{\"text\":" + json::quote(e.replacement) + "}}");
    }
    out += ",\"fixes\":[{\"description\":{\"text\":" + json::quote(d.kind->help) +
           "},\"artifactChanges\":[{\"artifactLocation\":" + artifact(s) + ",\"replacements\":[" +
           replacements + "]}]}]";
  }
  return out + "}";
}

std::string sarif_log(std::string_view results, std::string_view version, const std::string& root) {
  std::string rules;
  for (const Kind& k : kKinds) {
    rules += (rules.empty() ? "" : ",") +
             ("{\"id\":" + json::quote(k.code) + ",\"name\":" + json::quote(k.name) +
              ",\"shortDescription\":{\"text\":" + json::quote(k.summary) +
              "},\"fullDescription\":{\"text\":" + json::quote(k.summary) +
              "},\"help\":{\"text\":" + json::quote(k.help) +
              "},\"defaultConfiguration\":{\"level\":" + json::quote(k.level) + "}}");
  }
  // A Windows path, `C:\\x`, as the URI `file:///C:/x`.
  std::string slashed = root;
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  if (slashed.size() > 1 && slashed[1] == ':') slashed = "/" + slashed;
  std::string base;
  // Encodes the pieces between colons and puts the colons back, as `uri_path` would turn them into
  // `%3A`. `C:\x` is `/C:/x` by now, giving `/C`, `:` and `/x`. The break comes before the step,
  // so the step's `find` always has a colon to find.
  for (size_t i = 0; i < slashed.size(); i = slashed.find(':', i) + 1) {
    const size_t colon = std::min(slashed.find(':', i), slashed.size());
    base += uri_path(std::string_view(slashed).substr(i, colon - i));
    if (colon == slashed.size()) break;
    base += ':';
  }
  // Resolving a relative URI drops whatever follows the base's last slash, so without this one the
  // root's own folder name would be lost.
  if (base.empty() || base.back() != '/') base += '/';
  // `columnKind` has to match how `Lines::place` counts: one column a character, not a byte.
  return "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\","
         "\"runs\":[{\"tool\":{\"driver\":{\"name\":\"cargo-toolgate\",\"version\":" +
         json::quote(version) +
         ",\"informationUri\":\"https://crates.io/crates/cargo-toolgate\",\"rules\":[" + rules +
         "]}},\"originalUriBaseIds\":{\"WORKSPACE\":{\"uri\":" + json::quote("file://" + base) +
         "}},\"columnKind\":\"unicodeCodePoints\",\"results\":[" + std::string(results) + "]}]}\n";
}

}  // namespace cli
}  // namespace toolgate
