/*
 * Turns the findings of one file into text in the chosen format and sends that text where the
 * format belongs. render_findings and render_raises pair each finding or edit with a row of kKinds
 * in a Diagnosis, then render picks the format's own renderer. The strings they return go one by
 * one to a Findings object through add, with finish called after the last. SARIF depends on that
 * order: add only collects its results, and finish writes the one log around them.
 */
#include "out/format.h"

#include <utility>  // move

#include "out/cargo_json.h"
#include "out/github.h"
#include "out/put.h"
#include "out/sarif.h"
#include "out/short.h"

namespace toolgate {
namespace cli {

// The functions below pick rows by fixed index, so the order matters: 0 to 3 are the verdicts, 4
// the import, 5 and 6 the raises, 7 the untested gate. Moving a row would give findings another
// code and level without a compile error. The extern declaration in format.h gives this const
// array external linkage.
const Kind kKinds[8] = {
    {"toolgate::always", "AlwaysHolds",
     "The gate holds on every compiler that the package's rust-version allows.",
     "The gate can go and what it guards stay: `cargo toolgate fix` removes it.", "warning"},
    {"toolgate::never", "NeverHolds",
     "The gate holds on no compiler that the package's rust-version allows.",
     "What the gate guards is dead code, or attributes that are never added: `cargo toolgate "
     "fix` removes it.",
     "warning"},
    {"toolgate::error", "Malformed",
     "The gate is malformed: the macro refuses it with this message.",
     "Write the selector as the macro takes it; `cargo toolgate eval` tries one.", "error"},
    {"toolgate::simplify", "CanBeSimplified",
     "The gate still depends on the compiler, but the rust-version decides part of it.",
     "The selector can be written smaller: `cargo toolgate fix` writes it so.", "warning"},
    {"toolgate::import", "UnusedImport",
     "An import of toolgate that nothing reaches through once the gates go.",
     "The import can go with them: `cargo toolgate fix` removes it.", "warning"},
    {"toolgate::rust-version", "RustVersionRaised",
     "The rust-version that the manifest sets, raised by `cargo toolgate bump`.",
     "Write the new rust-version in its place: cargo then refuses older compilers, and the "
     "gates it decides can go.",
     "warning"},
    {"toolgate::msrv", "MsrvRaised",
     "clippy's msrv, raised with the rust-version by `cargo toolgate bump`.",
     "Write the new version in its place, so that clippy's lints allow what the rust-version "
     "allows.",
     "warning"},
    {"toolgate::untested", "NotTakenBothWays",
     "The toolchains that CI builds with do not take the gate both ways: one side of it is "
     "never compiled.",
     "Build with the toolchains that `cargo toolgate matrix` names; a gate that no toolchain "
     "in range takes both ways is one that the rust-version has decided, which `cargo toolgate "
     "fix` removes, or one that only a compiler not out yet takes the other way.",
     "warning"},
};

const Kind& kind_of(Finding::Verdict verdict) {
  switch (verdict) {
    case Finding::Verdict::Always:
      return kKinds[0];
    case Finding::Verdict::Never:
      return kKinds[1];
    case Finding::Verdict::Error:
      return kKinds[2];
    // Simplify leaves the switch for the return after it, which keeps a return on every path. With
    // no default label, a compiler can warn when a new verdict has no case.
    case Finding::Verdict::Simplify:
      break;
  }
  return kKinds[3];
}

const Kind& import_kind() { return kKinds[4]; }

const Kind& untested_kind() { return kKinds[7]; }

namespace {

// Any verdict but `msrv` counts as a raise of the rust-version. render_raises makes the same split
// for its wording, so the two must change together.
const Kind& raise_kind(std::string_view verdict) {
  return verdict == "msrv" ? kKinds[6] : kKinds[5];
}

}  // namespace

std::string human_text(const Subject& s, const Diagnosis& d, bool color) {
  std::string out = human(d.kind->level, d.message, s.shown, s.text, s.lines, d.at, color);
  out += '\n';
  return out;
}

std::string render(MessageFormat format, const Subject& s, const Diagnosis& d, bool color) {
  switch (format) {
    case MessageFormat::Human:
      break;
    case MessageFormat::Short:
      return short_line(s, d, color);
    case MessageFormat::Json:
      return cargo_json(s, d);
    case MessageFormat::Sarif:
      return sarif_result(s, d);
    case MessageFormat::Github:
      return github_command(s, d);
  }
  return human_text(s, d, color);
}

// The result has one slot for each finding, empty or not, so callers can index it as they index
// `findings`. Edits are copied and keep their order within a slot.
std::vector<std::vector<Edit>> edits_of(const std::vector<Finding>& findings,
                                        const std::vector<Edit>& edits, std::vector<Edit>* rest) {
  std::vector<std::vector<Edit>> out(findings.size());
  for (const Edit& e : edits) {
    // findings.size() stands for no owner yet; both loops stop once it changes.
    size_t owner = findings.size();
    // An exact start wins over mere containment, so this pass runs first. With findings at [10,
    // 50) and [20, 30), an edit naming 20 goes to the second, though the first holds it too. One
    // naming 25 matches no start and goes to the first, the earliest that contains it.
    for (size_t i = 0; e.verdict != "import" && i < findings.size() && owner == findings.size();
         ++i) {
      if (findings[i].at.begin == e.at.begin) owner = i;
    }
    // An edit of a later round (the gate that `attr` wrote) names where it
    // stands in the original: inside the finding it comes of.
    for (size_t i = 0; e.verdict != "import" && i < findings.size() && owner == findings.size();
         ++i) {
      if (findings[i].at.begin <= e.at.begin && e.at.begin < findings[i].at.end) owner = i;
    }
    if (owner < findings.size()) {
      out[owner].push_back(e);
    } else {
      // `rest` is written through without a null check, and import edits always land here, so
      // callers must pass a real vector.
      rest->push_back(e);
    }
  }
  return out;
}

std::vector<std::string> render_findings(MessageFormat format, const Subject& s,
                                         const std::vector<Finding>& findings, const FileFix* fix,
                                         Of of, bool color) {
  const bool json = format == MessageFormat::Json;
  // Sized before the fix is looked at, so that edits[i] is valid without one. All slots are then
  // empty, and Of::Fix renders no finding.
  std::vector<std::vector<Edit>> edits(findings.size());
  std::vector<Edit> rest;
  if (fix) edits = edits_of(findings, fix->edits, &rest);
  std::vector<std::string> out;
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    if (of == Of::Fix && edits[i].empty()) continue;
    Diagnosis d{&kind_of(f.verdict), f.message, f.at, {}, fix ? &fix->edits : nullptr};
    // Reasons are matched to findings by start byte alone. A malformed gate takes none.
    for (size_t j = 0; fix && f.verdict != Finding::Verdict::Error && j < fix->left.size(); ++j) {
      if (fix->left[j].at.begin == f.at.begin) d.left = fix->left[j].why;
    }
    if (of == Of::Fix && json) {
      // The same Diagnosis serves each edit: edits and fields are overwritten, while kind, message
      // and left carry over. A finding with three edits gives three lines.
      for (const Edit& e : edits[i]) {
        d.edits = {e};
        d.fields = edit_fields(e, s.package, s.rel, s.text, s.lines);
        out.push_back(render(format, s, d, color));
      }
      continue;
    }
    // Moving is fine because slot i is not read again after this.
    d.edits = std::move(edits[i]);
    if (json) d.fields = json_fields(f, s.lines, s.package);
    out.push_back(render(format, s, d, color));
  }
  // Edits without an owner follow the file's findings under both values of Of, one finding each.
  // Without a fix there are none.
  for (const Edit& e : rest) {
    Diagnosis d{
        &import_kind(), "this import of toolgate is left unused once the gates go", e.at, {e}};
    if (json) d.fields = edit_fields(e, s.package, s.rel, s.text, s.lines);
    out.push_back(render(format, s, d, color));
  }
  return out;
}

std::vector<std::string> render_raises(MessageFormat format, const Subject& s,
                                       const std::vector<Edit>& edits, bool color) {
  std::vector<std::string> out;
  for (const Edit& e : edits) {
    const std::string what = e.verdict == "msrv" ? "clippy's msrv" : "the rust-version";
    // Diagnosis holds only a view of the message, so this string must live until render returns.
    // The old version is cut from s.text, which must therefore be the text before the raise:
    // `1.70` replaced by `1.80` reads `the rust-version 1.70 is raised to 1.80`.
    const std::string message = what + " " + std::string(s.text.substr(e.begin, e.end - e.begin)) +
                                " is raised to " + e.replacement;
    Diagnosis d{&raise_kind(e.verdict), message, Bytes{e.begin, e.end}, {e}};
    if (format == MessageFormat::Json) d.fields = edit_fields(e, s.package, s.rel, s.text, s.lines);
    out.push_back(render(format, s, d, color));
  }
  return out;
}

Findings::Findings(MessageFormat format, std::string tool_version, std::string root)
    : format_(format), tool_version_(std::move(tool_version)), root_(std::move(root)) {}

bool Findings::for_people() const {
  return format_ != MessageFormat::Json && format_ != MessageFormat::Sarif;
}

bool shows_edits(MessageFormat format) {
  return format == MessageFormat::Json || format == MessageFormat::Sarif;
}

bool Findings::with_edits() const { return shows_edits(format_); }

void Findings::add(const std::string& rendered) {
  // An empty string must not reach the SARIF branch, where it would leave a comma with no result
  // beside it.
  if (rendered.empty()) return;
  switch (format_) {
    case MessageFormat::Human:
    case MessageFormat::Short:
      // For people, on stderr, as rustc's diagnostics go.
      put(stderr, rendered);
      return;
    case MessageFormat::Sarif:
      if (!results_.empty()) results_ += ",";
      results_ += rendered;
      return;
    case MessageFormat::Json:
    case MessageFormat::Github:
      break;
  }
  put(stdout, rendered);
}

// Call it once, after the last add: a SARIF run prints nothing before this, and an empty results_
// still gets its log.
void Findings::finish(bool success) {
  if (format_ == MessageFormat::Json) put(stdout, build_finished(success));
  if (format_ == MessageFormat::Sarif) put(stdout, sarif_log(results_, tool_version_, root_));
}

}  // namespace cli
}  // namespace toolgate
