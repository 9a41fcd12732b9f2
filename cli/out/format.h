// What every format of the findings renders, as plain values: the finding,
// the file and the package it stands in, the target that compiles it, and
// the fix's edits that come of it. Each format has a renderer of its own
// (cargo_json, sarif, github, short; the human one is report's); commands
// pick one by `--message-format` and hand what it renders to `Findings`.
#ifndef TOOLGATE_CLI_OUT_FORMAT_H_
#define TOOLGATE_CLI_OUT_FORMAT_H_

#include <cstdint>  // uint8_t
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "args/options.h"
#include "cargo/package.h"
#include "decide/audit.h"
#include "edit/fix.h"
#include "out/report.h"

namespace toolgate {
namespace cli {

// A kind of finding: a rule of its own, with its code and help.
struct Kind {
  const char* code;     // `toolgate::always`, as cargo's JSON and SARIF name it
  const char* name;     // SARIF's rule name: `AlwaysHolds`
  const char* summary;  // one sentence
  const char* help;     // what to do about it
  const char* level;    // `warning` or `error`
};

// One for each verdict, the imports that the fix leaves unused, the bump's
// raises of the rust-version and of clippy's msrv, then the matrix's gates
// that the toolchains do not take both ways.
extern const Kind kKinds[8];
const Kind& kind_of(Finding::Verdict verdict);
const Kind& import_kind();
const Kind& untested_kind();

// The file a finding stands in, and what it belongs to.
struct Subject {
  std::string_view package;        // its name
  std::string_view package_id;     // cargo metadata's `id`
  std::string_view manifest_path;  // cargo metadata's
  const TargetInfo* target;        // the first target that reaches the file; may be none
  std::string_view rel;            // from the package's root, as the tool's own JSON has it
  std::string_view shown;          // for people: from the folder of the manifest
  std::string_view path;           // from the workspace's root, as cargo names files to rustc
  std::string_view text;           // the file as read
  const Lines& lines;
  // cargo's JSON up to a message's own members, alike for every finding of
  // the file: written by its first, copied by the rest.
  mutable std::string cargo_head{};
};

// One finding as the formats render it.
struct Diagnosis {
  const Kind* kind;
  std::string_view message;
  Bytes at;
  std::vector<Edit> edits{};  // the fix's, of this finding: on `text`, sorted, apart
  // All the fix's edits of the file, sorted: what a suggestion must not
  // run into.
  const std::vector<Edit>* file_edits = nullptr;
  std::optional<std::string> left{};  // why the fix leaves it as it is
  // Today's members of the tool's own JSON (`"file":…,"line":…`), kept
  // beside cargo's so that what reads them goes on working.
  std::string fields{};
};

// `level: message` at the finding, as rustc prints it (report's `human`).
std::string human_text(const Subject& subject, const Diagnosis& d, bool color);

// A finding in `format`: a block or a line, with its line end; for SARIF,
// one result object.
std::string render(MessageFormat format, const Subject& subject, const Diagnosis& d, bool color);

// The fix's edits of a file shared out among its findings: each edit goes
// to the finding it comes of (the one it names, else the one whose bytes
// hold where it names), in the order of `findings`; `rest` keeps those of
// no finding, the imports among them.
std::vector<std::vector<Edit>> edits_of(const std::vector<Finding>& findings,
                                        const std::vector<Edit>& edits, std::vector<Edit>* rest);

// What to render of a file's findings.
enum class Of : uint8_t {
  Audit,  // every finding, each with the edits the fix would make of it
  Fix,    // the fix's edits, made or to be made, each with its finding; in
          // JSON, a line an edit, as the fix's JSON lines have been
};

// The findings of one file in `format`, in their order, then the imports
// that `fix`'s edits remove (`fix` may be none: no edits are shown).
std::vector<std::string> render_findings(MessageFormat format, const Subject& subject,
                                         const std::vector<Finding>& findings, const FileFix* fix,
                                         Of of, bool color);

// The edits of a file that is not Rust (a bump's manifest or clippy.toml,
// each edit's verdict `rust-version` or `msrv`) in `format`, a finding each
// with its edit.
std::vector<std::string> render_raises(MessageFormat format, const Subject& subject,
                                       const std::vector<Edit>& edits, bool color);

// Whether `format` renders the fix's edits (as suggestions and fixes).
bool shows_edits(MessageFormat format);

// What a command prints of its findings, in one format: each as it comes
// (SARIF's kept for its one log), then what closes the run.
class Findings {
 public:
  // `tool_version` and `root` (the workspace's folder) for SARIF's log.
  Findings(MessageFormat format, std::string tool_version, std::string root);

  MessageFormat format() const { return format_; }
  // Whether the summaries and notes for people are printed too (to stderr).
  bool for_people() const;
  // Whether the fix's edits are rendered (as suggestions and fixes).
  bool with_edits() const;

  void add(const std::string& rendered);
  // JSON's `build-finished` line, SARIF's log; nothing for the others.
  // `success`: no error among the findings, and every file read.
  void finish(bool success);

 private:
  MessageFormat format_;
  std::string tool_version_, root_;
  std::string results_;  // SARIF's, with commas between
};

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_OUT_FORMAT_H_
