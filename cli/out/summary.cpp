/*
 * Words the counts of a package's audit or fix as sentences, choosing singular or plural for each
 * number. The three summaries are joined first and then made printable as a whole, so a control
 * character in a package name or file list does not reach the terminal; `fixed_line` does this for
 * the path alone.
 */
#include "out/summary.h"

#include <algorithm>  // all_of

#include "cargo/files.h"  // always_said
#include "out/report.h"   // printable

namespace toolgate {
namespace cli {

// Zero takes the plural: `0 edits`.
std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string audit_summary(const std::string& package, const std::string& rust_version,
                          const AuditCounts& c) {
  std::string summary = "audit of `" + package + "` (rust-version " + rust_version +
                        "): " + std::to_string(c.gates) + (c.gates == 1 ? " gate" : " gates") +
                        " in " + std::to_string(c.files) + (c.files == 1 ? " file" : " files") +
                        ": ";
  // Undecided gates are not in this sum, so an audit with nothing else to tell reads `none made
  // constant; 2 left undecided, …`.
  if (c.always + c.never + c.errors + c.simpler == 0) {
    summary += "none made constant";
  } else {
    // Zero counts are still written here, except for the simplified ones: one gate that always
    // holds gives `1 always holds, 0 never hold, 0 errors`.
    summary += std::to_string(c.always) + " always " + (c.always == 1 ? "holds" : "hold") + ", " +
               std::to_string(c.never) + " never " + (c.never == 1 ? "holds" : "hold") + ", " +
               (c.simpler ? std::to_string(c.simpler) + " can be simplified, " : "") +
               std::to_string(c.errors) + (c.errors == 1 ? " error" : " errors");
  }
  if (c.unresolved == 1) {
    summary += "; 1 left undecided, its selector coming from a `macro_rules!` argument";
  } else if (c.unresolved) {
    summary += "; " + std::to_string(c.unresolved) +
               " left undecided, their selectors coming from `macro_rules!` arguments";
  }
  return printable(summary) + "\n";
}

std::string fix_summary(const std::string& package, const std::string& rust_version,
                        const FixCounts& c, const char* done) {
  std::string line = "fix of `" + package + "` (rust-version " + rust_version + "): ";
  // Without edits, a non-empty `not_fixed` tells `nothing fixed` from `nothing to fix`. `done` is
  // added only after a count of edits.
  line += c.edits == 0
              ? std::string(c.not_fixed.empty() ? "nothing to fix" : "nothing fixed")
              : plural(c.edits, "edit", "edits") + " in " + plural(c.files, "file", "files") + done;
  if (!c.not_fixed.empty()) line += "; not fixed: " + c.not_fixed;
  if (c.left) line += "; " + plural(c.left, "gate", "gates") + " left as is";
  return printable(line) + "\n";
}

std::string left_out_summary(const std::string& package, const std::vector<LeftOut>& left_out,
                             bool listed) {
  if (left_out.empty()) return "";
  // In the order of LeftOut::Why.
  const char* const kinds[][2] = {
      {"that no target reaches", "that no target reaches"},
      {"in the folder of another package", "in the folders of other packages"},
      {"reached only through a macro call", "reached only through macro calls"},
      {"read as data", "read as data"},
      {"that leads outside the package", "that lead outside the package"},
      {"that is no regular file", "that are no regular files"},
      {"that a package without rust-version compiles",
       "that packages without rust-version compile"},
  };
  // Indexed by `why`, so the table above needs a row for every value of the enum, in its order; a
  // value past the last row would write outside the array.
  size_t counts[sizeof kinds / sizeof kinds[0]] = {};
  for (const LeftOut& l : left_out) ++counts[static_cast<size_t>(l.why)];
  std::string line =
      "left out " + plural(left_out.size(), "file", "files") + " of `" + package + "`";
  // A colon opens the list and commas follow, whichever kind comes first: one file of the second
  // kind and two of the fifth give `: 1 in the folder of another package, 2 that lead outside the
  // package`.
  const char* between = ": ";
  for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
    if (counts[i] == 0) continue;
    line += between + std::to_string(counts[i]) + " " + kinds[i][counts[i] == 1 ? 0 : 1];
    between = ", ";
  }
  // What is never read is named whatever is asked.
  const bool named = std::all_of(left_out.begin(), left_out.end(), always_said);
  // A single file that `always_said` does not cover is enough to bring the hint, unless the files
  // were listed already.
  if (!listed && !named) line += "; `--verbose` lists them";
  return printable(line);
}

std::string fixed_line(const std::string& shown, size_t fixes) {
  // The leading spaces fill `Fixed` to twelve columns, where cargo right-aligns its status words.
  return "       Fixed " + printable(shown) + " (" + plural(fixes, "fix", "fixes") + ")\n";
}

}  // namespace cli
}  // namespace toolgate
