// Findings as people read them, in rustc's layout, and the members that
// the tool's JSON lines of findings and edits carry.
#ifndef TOOLGATE_CLI_OUT_REPORT_H_
#define TOOLGATE_CLI_OUT_REPORT_H_

#include <cstdint>  // uint32_t
#include <string>
#include <string_view>
#include <vector>

#include "decide/audit.h"
#include "edit/fix.h"
#include "read/gate.h"

namespace toolgate {
namespace cli {

// Line starts of one text, to place byte offsets.
class Lines {
 public:
  explicit Lines(std::string_view text);

  struct Place {
    uint32_t line;    // from 1
    uint32_t column;  // from 1, in characters, as rustc counts them
  };
  Place place(uint32_t offset) const;
  // Line `number` (from 1) without its line end (`\n`, or `\r\n` as rustc
  // reads it); empty past the last.
  std::string_view line(uint32_t number) const;

 private:
  std::string_view text_;
  std::vector<uint32_t> starts_;
};

// Text that is safe to print on a terminal: control characters (the escape
// that starts a terminal command among them) but the line feed, and bytes
// that are not UTF-8, become U+FFFD; tabs become four spaces.
std::string printable(std::string_view text);

// `level: message` on one line, in rustc's colours when `color`: the level
// bold in its colour (error red, warning yellow, note green, help cyan), the
// message bold. The message is made printable.
std::string headline(std::string_view level, std::string_view message, bool color);

// The headline, ` --> file:line:column`, the source line and a caret under
// `at` (its first line, when it runs over several); in colour, the arrow,
// the line number and the bars bold blue, the carets in the level's colour.
std::string human(std::string_view level, std::string_view message, std::string_view file,
                  std::string_view text, const Lines& lines, Bytes at, bool color = false);

// The members that the tool's own JSON line of a finding has carried, kept
// beside cargo's: `package`, then `file` (relative to the package's root),
// `line` and `column` (from 1) of the finding's start and end, its byte
// `offset`, `macro`, `selector` as written, `verdict`, and the smaller
// selector that `replacement` holds for the verdict `simplify`. Its
// `message` is cargo's now, the diagnostic whose `message` is the text.
std::string json_fields(const Finding& finding, const Lines& lines, std::string_view package);

// The same of an edit of the fix: `package`, `file` (`rel`, relative to the
// package's root), `line`, `column`, `end_line` and `end_column` (from 1) of
// the bytes it replaces in `text`, the finding's `verdict` (or `import`),
// the bytes `replaced` and their `replacement`.
std::string edit_fields(const Edit& e, std::string_view package, std::string_view rel,
                        std::string_view text, const Lines& lines);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_REPORT_H_
