// Auditing one file: every use of toolgate's macros read as the macro reads
// it and decided over every compiler the rust-version allows, and whatever
// in the file keeps rustc from reading it at all.
#ifndef TOOLGATE_CLI_DECIDE_AUDIT_H_
#define TOOLGATE_CLI_DECIDE_AUDIT_H_

#include <cstdint>  // uint32_t
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cargo/settings.h"
#include "decide/space.h"
#include "read/crate.h"
#include "read/gate.h"
#include "read/scan.h"
#include "read/source.h"

namespace toolgate {
namespace cli {

struct Finding {
  // Simplify: decided in part, and `replacement` says the same in fewer words.
  enum class Verdict : uint8_t { Always, Never, Error, Simplify };

  Verdict verdict;
  std::string file;  // relative to the package root, with `/`
  Bytes at;
  std::optional<Macro> macro;           // none for a problem of the file itself
  std::optional<std::string> selector;  // as written
  std::string message;
  std::optional<std::string> replacement{};  // the selector, for Simplify
  // Which of the file's uses (`find_uses`) it is about, for the fix.
  std::optional<uint32_t> use_index{};
};

const char* verdict_name(Finding::Verdict verdict);

// Whitespace runs as one space, so that a selector written over several
// lines reads as one in a message.
std::string one_line(std::string_view text);

// The selector of `use` as the user wrote it: the attribute's name and its
// arguments, `attr`'s arguments before the first comma, `cfg!`'s input.
std::string selector_text(const Source& source, const Use& use);

// A gate that the crates compiling its file do not read alike: left.
struct Note {
  Bytes at;
  std::string why;
  // What the strictest view that finds anything there finds, for the
  // formats that show such a gate as a finding that the fix leaves.
  std::optional<Finding> finding{};
};

struct FileAudit {
  std::vector<Finding> findings;
  uint32_t gates = 0;       // uses read and decided (or found malformed)
  uint32_t unresolved = 0;  // uses whose selector is a macro argument
  std::vector<Note> notes;
  // Of a file audited by itself: what its names leaned on outside it, and
  // what it gives every module as its crate's root (read/crate.h).
  Leaning leaning{};
  Preludes preludes{};
};

// A file that is a crate of its own.
FileAudit audit_text(const std::string& file, std::string_view text, const Settings& settings);

// A file by itself, as the module `module` of its crate: right when its
// crate resolves alone (resolves_alone over every file's `leaning`).
FileAudit audit_alone(const std::string& file, const std::string& module, std::string_view text,
                      const Settings& settings);

// The files of one crate, their names resolved over all of them: each read
// and decided on every core, in the order given. `crate` judges those
// without settings of their own, and gives the names of toolgate.
std::vector<FileAudit> audit_crate(const std::vector<CrateText>& files, const Settings& crate);

// One file as the audits of each crate that compiles it (`views`, one a
// crate or a module) read it, strictest first: the findings that every view
// makes alike, and a note for each that some view makes and another does
// not. `crates` names them, for the note.
FileAudit agreed(std::vector<FileAudit> views, const std::string& crates);

// The note of a gate that the crates `crates` read apart.
std::string apart(const std::string& crates);

// A file already read (read_source: its `problems`, and whether it was
// `lexed`), with the uses that its crate's names make of it.
FileAudit audit_read(const std::string& file, const Source& source, std::vector<Problem> problems,
                     bool lexed, const Uses& uses, const Settings& settings);

// The findings of each use in a lexed file, in the order of `uses`.
std::vector<Finding> audit_uses(const std::string& file, const Source& source, const Uses& uses,
                                const Settings& settings);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_DECIDE_AUDIT_H_
