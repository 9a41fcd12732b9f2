// The files of one crate as the audit and the fix read them together: each
// lexed and scanned on its own (on any thread), then their names resolved as
// one (read/resolve.h). A crate is what one target compiles, so a file that
// two targets reach is read once in each of their crates, and a file that
// one target loads as two modules is read once as each.
#ifndef TOOLGATE_CLI_READ_CRATE_H_
#define TOOLGATE_CLI_READ_CRATE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cargo/settings.h"
#include "read/resolve.h"
#include "read/scan.h"
#include "read/source.h"

namespace toolgate {
namespace cli {

// One file of a crate: `rel` names it in findings, `module` is the module
// whose items it holds (`crate`, `crate::a`) in that crate. `settings`, when
// given, judge it in place of the crate's (a file compiled by several
// packages is judged by the lowest rust-version among them); the names under
// which toolgate is reached are always the crate's.
struct CrateText {
  std::string rel;
  std::string module;
  std::string_view text;
  const Settings* settings = nullptr;
};

// A file as read: lexed (`lexed`: it was not too large), what keeps rustc
// from reading it, and scanned. `readable`: lexed, with no problem.
struct Parsed {
  std::string_view text;
  Source source;
  std::vector<Problem> problems;
  FileScan scan;
  bool lexed = false;
  bool readable = false;
};

// `text` read into `out`, which keeps the room of its buffers. A file with
// problems is scanned too when `scan_all`: the audit reports its gates
// beside them, the fix leaves it whole.
void parse(std::string_view text, Parsed& out, bool scan_all = false);

// Whether the files of a crate, each resolved by itself, resolve as the
// crate does: what each leaned on outside itself (`leaning`, from a Names
// over that file alone, as its own module) is given by no other file, as far
// as what the root gives every module (`root`) tells.
bool resolves_alone(const std::vector<Leaning>& leaning, const Preludes& root);

// A file resolved by itself, as the module `module`: its uses, what it
// leaned on, and what it gives every module when it is the root.
struct Alone {
  Uses uses;
  Leaning leaning;
  Preludes preludes;
};
Alone resolve_alone(const Parsed& file, const std::string& module,
                    const std::vector<std::string>& crates);

// `text` parsed into this thread's buffers and resolved by itself, as the
// module `module`, and `each` given what that read. The buffers are kept
// from one file to the next: on many threads, returning large blocks to the
// system costs more than lexing.
void read_alone(std::string_view text, const std::string& module,
                const std::vector<std::string>& crates,
                const std::function<void(Parsed&, Alone&)>& each);

// The files of one crate parsed on every core, their names resolved over
// all of them under `crates`, and `each` given each file (its index in
// `files`), as read, and its uses, on every core. A file rustc cannot lex
// has no uses.
void read_crate(const std::vector<CrateText>& files, const std::vector<std::string>& crates,
                const std::function<void(size_t, Parsed&, const Uses&)>& each);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_READ_CRATE_H_
