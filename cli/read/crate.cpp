/*
 * Turns file texts into scanned sources with resolved names, either one file at a time or a whole
 * crate together. Parsing touches nothing but its own output and so can run in parallel; resolving
 * across a crate has to wait until every file is parsed.
 */
#include "read/crate.h"

#include "host/parallel.h"

namespace toolgate {
namespace cli {

void parse(std::string_view text, Parsed& out, bool scan_all) {
  out.text = text;
  out.problems.clear();
  out.lexed = read_source(text, out.source, out.problems);
  out.readable = out.lexed && out.problems.empty();
  // Assigning an empty scan matters when `out` is reused: the previous file's results would
  // otherwise remain.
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

void read_alone(std::string_view text, const std::string& module,
                const std::vector<std::string>& crates,
                const std::function<void(Parsed&, Alone&)>& each) {
  // The next call on this thread overwrites these buffers, so `each` must not keep references into
  // them or call `read_alone` itself.
  thread_local Parsed parsed;
  parse(text, parsed, true);
  Alone alone = parsed.lexed ? resolve_alone(parsed, module, crates) : Alone{};
  each(parsed, alone);
}

void read_crate(const std::vector<CrateText>& files, const std::vector<std::string>& crates,
                const std::function<void(size_t, Parsed&, const Uses&)>& each) {
  std::vector<Parsed> parsed(files.size());
  in_parallel(files.size(), [&](size_t k) { parse(files[k].text, parsed[k], true); });
  std::vector<CrateFile> read;
  // Maps a file to its place among those lexed: if the second of three fails, the entries are 0,
  // `kNoPartner`, 1.
  std::vector<uint32_t> index(files.size(), kNoPartner);
  for (size_t k = 0; k < files.size(); ++k) {
    if (!parsed[k].lexed) continue;
    index[k] = static_cast<uint32_t>(read.size());
    read.push_back(CrateFile{files[k].module, &parsed[k].source, &parsed[k].scan});
  }
  const Names names(read, crates);
  in_parallel(files.size(), [&](size_t k) {
    // Files that did not lex still reach `each`, with empty uses. Calls may overlap, so `each`
    // must tolerate that.
    static const Uses none;
    each(k, parsed[k], index[k] == kNoPartner ? none : names.uses(index[k]));
  });
}

}  // namespace cli
}  // namespace toolgate
