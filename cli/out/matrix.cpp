/*
 * Renders the table of gates against toolchains, as text for people or as JSON, and words the
 * message for a gate that is not taken both ways. Everything rests on each gate's `on` row, which
 * runs parallel to the view's toolchains: 1 holds, 0 fails, negative means no answer. `varies` is
 * kept apart from that row: it splits gates that some toolchain in range could take the other way
 * from those that none does.
 */
#include "out/matrix.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "out/json.h"
#include "out/report.h"

namespace toolgate {
namespace cli {

namespace {

const char* cell(int8_t v) { return v < 0 ? "-" : v ? "holds" : "fails"; }

// Pads but never cuts, and counts bytes, so a longer text pushes its row out of line.
std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string place(const MatrixLine& g) {
  return g.shown + ":" + std::to_string(g.line) + ":" + std::to_string(g.column);
}

std::string list(const std::vector<std::string>& names, const std::vector<int8_t>& on,
                 int8_t value) {
  std::string out = "[";
  bool first = true;
  for (size_t i = 0; i < names.size(); ++i) {
    if (on[i] != value) continue;
    out += (first ? "" : ",") + json::quote(names[i]);
    first = false;
  }
  return out + "]";
}

// What a gate is on all the toolchains that take it: `holds on every one`.
std::string one_way(const MatrixLine& g, const char* every) {
  // A single 1 decides the wording for the whole row, so this suits only rows that do not mix 1
  // and 0. Callers must rule out both_ways first.
  const bool holds = std::find(g.on.begin(), g.on.end(), 1) != g.on.end();
  return std::string(holds ? "holds on " : "fails on ") + every;
}

}  // namespace

// Negative entries count for neither side: a row of 1, -1 is not both ways, while 1, 0, -1 is.
bool both_ways(const MatrixLine& gate) {
  return std::find(gate.on.begin(), gate.on.end(), 1) != gate.on.end() &&
         std::find(gate.on.begin(), gate.on.end(), 0) != gate.on.end();
}

std::string matrix_human(const MatrixView& view) {
  // Rows that read alike (same selector, same cells) are one, with a count:
  // a large package gates many items with one selector.
  struct Group {
    // Points into view.gates, which must stay unchanged while the groups are in use.
    const MatrixLine* first;
    size_t count;
  };
  std::vector<Group> groups;
  // Maps a key to its position in `groups`, so that rows print in order of first appearance and
  // not in the map's sorted order. The macro is part of the key: one selector under two macros
  // stays two rows.
  std::map<std::tuple<std::string, std::string, std::vector<int8_t>>, size_t> index;
  for (const MatrixLine& g : view.gates) {
    if (!g.varies) continue;
    const auto key = std::make_tuple(g.macro, g.selector, g.on);
    const auto found = index.find(key);
    if (found != index.end()) {
      ++groups[found->second].count;
      continue;
    }
    index.emplace(key, groups.size());
    groups.push_back(Group{&g, 1});
  }
  std::vector<std::string> labels;
  // Starts at the length of the `gate` heading, so the column fits it even when there are no
  // labels.
  size_t width = 4;
  for (const Group& group : groups) {
    std::string label = place(*group.first) + " " + group.first->selector;
    // The row shown is not counted again: three alike read `(and 2 more)`.
    if (group.count > 1) label += " (and " + std::to_string(group.count - 1) + " more)";
    width = std::max(width, label.size());
    labels.push_back(std::move(label));
  }
  std::string out = std::string(view.given ? "toolchains given: " : "toolchains: ");
  for (size_t i = 0; i < view.toolchains.size(); ++i) {
    out += (i ? ", " : "") + view.toolchains[i];
  }
  out += "\n";
  if (!groups.empty()) {
    out += "\n";
    std::string header = padded("gate", width + 2);
    // Five is the length of `holds` and `fails`, and two more bytes part the columns. The cells
    // below use the same sum, so change both together or the headings drift from their columns.
    for (const std::string& t : view.toolchains)
      header += padded(t, std::max<size_t>(t.size(), 5) + 2);
    while (!header.empty() && header.back() == ' ') header.pop_back();
    out += header + "\n";
    for (size_t k = 0; k < groups.size(); ++k) {
      std::string line = padded(labels[k], width + 2);
      for (size_t i = 0; i < view.toolchains.size(); ++i) {
        line += padded(cell(groups[k].first->on[i]),
                       std::max<size_t>(view.toolchains[i].size(), 5) + 2);
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
  }
  std::string constant;
  // Gates that do not vary were left out of the table and are listed here one by one, without
  // grouping.
  for (const MatrixLine& g : view.gates) {
    if (g.varies) continue;
    constant += "  " + place(g) + " " + g.selector + ": " + one_way(g, "every one");
    if (!g.otherwise.empty()) constant += "; only " + g.otherwise + " takes it the other way";
    constant += "\n";
  }
  if (!constant.empty()) {
    out += "\nnot taken both ways by any toolchain from " + view.range + ":\n" + constant;
  }
  if (view.given) {
    std::string missed;
    for (const MatrixLine& g : view.gates) {
      // These gates could go both ways, but the given toolchains show only one. They are in the
      // table too; this list singles them out.
      if (g.varies && !both_ways(g)) {
        missed += "  " + place(g) + " " + g.selector + ": " + one_way(g, "each of them") + "\n";
      }
    }
    out += missed.empty() ? "\nthe toolchains given take every gate both ways that can be\n"
                          : "\nnot taken both ways by the toolchains given:\n" + missed;
  }
  return printable(out);
}

// Unlike the table, this keeps one object for each gate, in the view's order and with no grouping,
// including those that do not vary.
std::string matrix_json(const MatrixView& view) {
  std::string out = "{\"toolchain\":[";
  for (size_t i = 0; i < view.toolchains.size(); ++i) {
    out += (i ? "," : "") + json::quote(view.toolchains[i]);
  }
  out += "],\"gates\":[";
  for (size_t k = 0; k < view.gates.size(); ++k) {
    const MatrixLine& g = view.gates[k];
    out += k ? ",{" : "{";
    out += "\"package\":" + json::quote(g.package);
    out += ",\"file\":" + json::quote(g.file);
    out += ",\"line\":" + std::to_string(g.line);
    out += ",\"column\":" + std::to_string(g.column);
    out += ",\"macro\":" + json::quote(g.macro);
    out += ",\"selector\":" + json::quote(g.selector);
    out += ",\"holds\":" + list(view.toolchains, g.on, 1);
    out += ",\"fails\":" + list(view.toolchains, g.on, 0);
    out += ",\"varies\":" + std::string(g.varies ? "true" : "false");
    out += ",\"both_ways\":" + std::string(both_ways(g) ? "true" : "false");
    out += "}";
  }
  return out + "]}\n";
}

std::string untested_message(const MatrixView& view, const MatrixLine& g) {
  std::string out = "`" + g.selector + "` ";
  // A gate that does not vary is described by the whole range, since no choice of toolchains from
  // it would help. Otherwise the message names the toolchains in use, because adding another can
  // change the result.
  if (!g.varies) {
    out += one_way(g, "every toolchain from ") + view.range;
    if (!g.otherwise.empty()) out += "; only " + g.otherwise + " takes it the other way";
    return out;
  }
  std::string names;
  for (const std::string& t : view.toolchains) names += (names.empty() ? "" : ", ") + t;
  return out +
         one_way(g, view.given ? "each of the toolchains given: "
                               : "each of the matrix's toolchains: ") +
         names;
}

}  // namespace cli
}  // namespace toolgate
