#include "read/crate.h"

namespace toolgate {
namespace cli {

void parse(std::string_view text, Parsed& out, bool scan_all) {
  out.text = text;
  out.problems.clear();
  out.lexed = read_source(text, out.source, out.problems);
  out.readable = out.lexed && out.problems.empty();
  out.scan = out.readable || (scan_all && out.lexed) ? scan_file(out.source) : FileScan{};
}

bool resolves_alone(const std::vector<Leaning>& leaning, const Preludes& root) {
  for (const Leaning& l : leaning) {
    if (!holds_alone(l, root)) return false;
  }
  return true;
}

Alone resolve_alone(const Parsed& file, const std::string& module,
                    const std::vector<std::string>& crates) {
  const std::vector<CrateFile> one{CrateFile{module, &file.source, &file.scan}};
  const Names names(one, crates);
  Alone out{names.uses(0), names.leaning(), {}};
  if (module == "crate") out.preludes = preludes_of(file.scan, crates);
  return out;
}

}  // namespace cli
}  // namespace toolgate
