/*
 * Puts a finding's start position before its headline; the line end comes from `headline`, so none
 * is added.
 */
#include "out/short.h"

namespace toolgate {
namespace cli {

std::string short_line(const Subject& s, const Diagnosis& d, bool color) {
  const Lines::Place at = s.lines.place(d.at.begin);
  return printable(s.shown) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
         ": " + headline(d.kind->level, d.message, color);
}

}  // namespace cli
}  // namespace toolgate
