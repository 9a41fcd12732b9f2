/*
 * Writes a finding as one workflow command line, with its place and code as properties and its
 * message as data. Both kinds of text go through one escaping routine, which treats property
 * values more strictly.
 */
#include "out/github.h"

#include <algorithm>  // max

namespace toolgate {
namespace cli {

namespace {

// Works in a single pass, so the `%` of an escape it has just written is not escaped again. As a
// property, `50%:a` becomes `50%25%3Aa`; as data the colon stays.
std::string escaped(std::string_view text, bool property) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else if (property && c == ':') {
      out += "%3A";
    } else if (property && c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string github_data(std::string_view text) { return escaped(text, false); }

std::string github_property(std::string_view text) { return escaped(text, true); }

std::string github_command(const Subject& s, const Diagnosis& d) {
  const Lines::Place from = s.lines.place(d.at.begin);
  // The max keeps the end from falling before the start.
  const Lines::Place to = s.lines.place(std::max(d.at.begin, d.at.end));
  // printable: the runner reads commands from a terminal's stream too.
  return "::" + std::string(d.kind->level) + " file=" + github_property(printable(s.path)) +
         ",line=" + std::to_string(from.line) + ",col=" + std::to_string(from.column) +
         ",endLine=" + std::to_string(to.line) + ",endColumn=" + std::to_string(to.column) +
         ",title=" + github_property(d.kind->code) + "::" + github_data(printable(d.message)) +
         "\n";
}

}  // namespace cli
}  // namespace toolgate
