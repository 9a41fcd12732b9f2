// `cargo toolgate audit`: the gates of each package that its rust-version
// has made constant or can make smaller, and the malformed ones.
#include <algorithm>  // stable_sort
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>  // move

#include "args/options.h"
#include "cargo/early.h"
#include "cargo/files.h"
#include "cargo/metadata.h"
#include "cargo/package.h"
#include "cmd/command.h"
#include "decide/audit.h"
#include "edit/fix.h"
#include "host/parallel.h"
#include "lexer.h"
#include "out/format.h"
#include "out/put.h"
#include "out/report.h"
#include "out/summary.h"
#include "read/file.h"
#include "read/package.h"

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

// What the audit of one file found, and counts; what it prints.
struct FileResult {
  // The findings, in the formats that need nothing but the file (made on
  // every core while cargo metadata runs); in the others, once the package
  // and the target are known.
  std::string rendered;
  std::string said;  // notes, for stderr
  size_t always = 0, never = 0, errors = 0, simpler = 0;
  uint32_t gates = 0, unresolved = 0;
  bool unreadable = false;
  bool left_out = false;  // not a regular file, once opened
  // The audit of the file by itself, for its crates to take when they
  // resolve alone.
  std::optional<FileAudit> audit;
  // What the formats that name the package render at the end: the findings
  // (with, where the fix's edits are shown, the gates that the crates read
  // apart) and the text they stand in.
  std::vector<Finding> findings;
  std::string text;
  // Where the format shows the fix's edits: the file fixed by itself, which
  // is its fix when its crate resolves alone and no other compiles it.
  std::optional<FileFix> fix;
};

// Whether `format` is rendered as each file is audited: it names neither
// the package nor the target.
bool rendered_at_once(MessageFormat format) {
  return format == MessageFormat::Human || format == MessageFormat::Short;
}

// What the findings and notes of `audit` print and count.
FileResult rendered(FileAudit audit, const std::string& text, const std::string& rel,
                    const std::string& shown, MessageFormat format, bool color) {
  FileResult r;
  r.gates = audit.gates;
  r.unresolved = audit.unresolved;
  for (const Finding& f : audit.findings) {
    (f.verdict == Finding::Verdict::Always     ? r.always
     : f.verdict == Finding::Verdict::Never    ? r.never
     : f.verdict == Finding::Verdict::Simplify ? r.simpler
                                               : r.errors)++;
  }
  if (audit.findings.empty() && audit.notes.empty()) {
    r.audit = std::move(audit);
    return r;
  }
  // The lines, only where this renders: the other formats find them once
  // the fix's edits are known.
  std::optional<Lines> lines;
  if (rendered_at_once(format) || !audit.notes.empty()) lines.emplace(text);
  if (rendered_at_once(format)) {
    const Subject subject{{}, {}, {}, nullptr, rel, shown, {}, text, *lines};
    for (const std::string& out :
         render_findings(format, subject, audit.findings, nullptr, Of::Audit, color)) {
      r.rendered += out;
    }
  } else {
    r.findings = audit.findings;
    r.text = text;
  }
  for (const Note& n : audit.notes) {
    // With the fix's edits, such a gate is a finding that they leave.
    if (shows_edits(format) && n.finding) {
      r.findings.push_back(*n.finding);
    } else {
      r.said += human("note", n.why, shown, text, *lines, n.at, color) + "\n";
    }
  }
  std::stable_sort(r.findings.begin(), r.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.at.begin < b.at.begin; });
  r.audit = std::move(audit);
  return r;
}

// The audit of a file read whole, by itself, as the module `module`.
// Where the format shows the fix's edits, the fix of the file by itself
// gives the audit too, from the same reading.
FileResult audit_read(const std::string& text, const std::string& rel, const std::string& shown,
                      const Settings& settings, const std::string& module, MessageFormat format,
                      bool color) {
  if (shows_edits(format)) {
    FixFile file;
    file.rel = rel;
    file.module = module;
    file.text = text;
    FixedAlone alone = fix_alone(file, settings);
    if (alone.audit) {
      FileResult r = rendered(std::move(*alone.audit), text, rel, shown, format, color);
      if (!alone.fix.edits.empty() && r.text.empty()) r.text = text;
      r.fix = std::move(alone.fix);
      return r;
    }
    FileResult r =
        rendered(audit_alone(rel, module, text, settings), text, rel, shown, format, color);
    r.fix = std::move(alone.fix);
    return r;
  }
  return rendered(audit_alone(rel, module, text, settings), text, rel, shown, format, color);
}

// The file read, into `text`: else what the audit says of it.
std::optional<FileResult> read_for_audit(const fs::path& path, const std::string& rel,
                                         const std::string& shown, MessageFormat format, bool color,
                                         std::string& text) {
  FileResult r;
  const FileRead read = read_regular_file(path, native::lexer::kMaxInput, text);
  if (read.status == FileRead::Status::NotRegular) {
    r.left_out = true;
    r.rendered = headline("note", "left out " + path.string() + ": " + read.why, color);
    return r;
  }
  if (read.status == FileRead::Status::Failed) {
    r.unreadable = true;
    r.rendered = headline("error", "could not read " + shown + ": " + read.why, color) + "\n";
    return r;
  }
  if (read.status == FileRead::Status::TooLarge) {
    FileAudit audit;
    audit.findings.push_back(Finding{
        Finding::Verdict::Error, rel, Bytes{0, 0}, std::nullopt, std::nullopt,
        "file too large to audit: " + std::to_string(read.size) + " bytes, at most 4 GiB - 1"});
    r = rendered(std::move(audit), "", rel, shown, format, color);
    // Not read, so no crate takes it for its reading.
    r.audit.reset();
    return r;
  }
  return std::nullopt;
}

// What the audit makes of each file, as read/package.h reads the package.
struct AuditWork {
  using Result = FileResult;
  using View = FileAudit;
  const PackageFiles& files;
  const std::vector<std::string>& shown;
  MessageFormat format;
  bool color;

  FileResult alone(size_t i, const std::string& module) const {
    const RustFile& f = files.files[i];
    thread_local std::string text;  // reused, as audit_alone reuses its own
    std::optional<FileResult> not_read =
        read_for_audit(f.path, f.rel, shown[i], format, color, text);
    return not_read ? std::move(*not_read)
                    : audit_read(text, f.rel, shown[i], f.settings, module, format, color);
  }
  FileResult failed(size_t i, const std::exception& e) const {
    FileResult r;
    r.unreadable = true;
    r.rendered = headline("error", "could not audit " + shown[i] + ": " + e.what(), color) + "\n";
    return r;
  }
  const FileAudit* view(const FileResult& r) const { return r.audit ? &*r.audit : nullptr; }
  std::vector<FileAudit> crate(const std::vector<CrateText>& texts,
                               const std::vector<std::string>& names) const {
    return audit_crate(texts, Settings{Floor{}, "", names});
  }
  FileAudit agreed(std::vector<FileAudit> views, const std::string& crates) const {
    return cli::agreed(std::move(views), crates);
  }
  FileResult result(FileAudit audit, const std::string& text, size_t i) const {
    return rendered(std::move(audit), text, files.files[i].rel, shown[i], format, color);
  }
};

// The fix's plan of each file, as `fix` makes it, for the suggestions: the
// file's fix by itself where that is its fix (its one crate resolves alone),
// else its crates planned together, with every crate that shares a file
// with them, so that each file is edited where all its crates agree. Only
// crates that hold findings are planned: the others have nothing to edit.
// The files that the plan edits get their text, where none was kept.
std::vector<FileFix> planned_fixes(const PackageFiles& files, const std::vector<char>& whole,
                                   std::vector<FileResult>& results) {
  const size_t n = files.files.size();
  std::vector<char> found(files.crates.size(), 0), apart(files.crates.size(), 0);
  for (size_t i = 0; i < n; ++i) {
    const RustFile& f = files.files[i];
    const bool alone = f.crates.size() == 1 && !whole[f.crates[0].crate] && results[i].fix;
    for (const InCrate& c : f.crates) {
      found[c.crate] = found[c.crate] || !results[i].findings.empty();
      apart[c.crate] = apart[c.crate] || !alone;
    }
  }
  std::vector<char> wanted(files.crates.size(), 0);
  for (size_t c = 0; c < wanted.size(); ++c) wanted[c] = found[c] && apart[c];
  for (bool more = true; more;) {
    more = false;
    for (const RustFile& f : files.files) {
      bool any = false;
      for (const InCrate& c : f.crates) any = any || wanted[c.crate];
      for (const InCrate& c : f.crates) {
        more = more || (any && !wanted[c.crate]);
        wanted[c.crate] = wanted[c.crate] || any;
      }
    }
  }
  std::vector<char> planned(n, 0);
  for (size_t i = 0; i < n; ++i) {
    for (const InCrate& c : files.files[i].crates) planned[i] = planned[i] || wanted[c.crate];
  }
  std::vector<FileFix> out(n);
  for (size_t i = 0; i < n; ++i) {
    if (!planned[i] && results[i].fix) out[i] = std::move(*results[i].fix);
    results[i].fix.reset();
  }
  if (std::find(planned.begin(), planned.end(), 1) == planned.end()) return out;
  std::vector<std::string> read(n);
  std::vector<const std::string*> texts(n, nullptr);
  in_parallel(n, [&](size_t i) {
    const FileResult& r = results[i];
    if (!planned[i] || r.unreadable || r.left_out || !r.audit) return;
    if (!r.text.empty()) {
      texts[i] = &r.text;
      return;
    }
    const FileRead got = read_regular_file(files.files[i].path, native::lexer::kMaxInput, read[i]);
    if (got.status == FileRead::Status::Read) texts[i] = &read[i];
  });
  CratePlan plan;
  plan.add(files, texts, wanted);
  std::vector<FileFix> fixes = plan.fix();
  for (size_t i = 0; i < n; ++i) {
    if (!planned[i]) continue;
    out[i] = std::move(fixes[i]);
    if (texts[i] == &read[i] && !out[i].edits.empty()) results[i].text = std::move(read[i]);
  }
  return out;
}

// The findings of each file in a format that names the package and the
// target, with the fix's edits where the format shows them.
void render_late(const PackageFiles& files, const Package& package, const fs::path& workspace_root,
                 const std::vector<std::string>& shown, const std::vector<char>& whole,
                 std::vector<FileResult>& results, MessageFormat format, bool color) {
  const std::vector<FileFix> fixes =
      shows_edits(format) ? planned_fixes(files, whole, results) : std::vector<FileFix>{};
  const std::string from_root = relative_to(files.root, workspace_root);
  in_parallel(files.files.size(), [&](size_t i) {
    FileResult& r = results[i];
    const FileFix* fix = i < fixes.size() && !fixes[i].refused ? &fixes[i] : nullptr;
    if (r.findings.empty() && (!fix || fix->edits.empty())) return;
    const RustFile& f = files.files[i];
    const std::string path =
        from_root.empty() || from_root == "." ? f.rel : from_root + "/" + f.rel;
    const Lines lines(r.text);
    const Subject subject{package.name,
                          package.id,
                          package.manifest_path,
                          target_of(package, files, f),
                          f.rel,
                          shown[i],
                          path,
                          r.text,
                          lines};
    try {
      const std::vector<std::string> parts =
          render_findings(format, subject, r.findings, fix, Of::Audit, color);
      // Sized once: a file's JSON is tens of kilobytes, grown by doubling
      // otherwise.
      size_t size = r.rendered.size();
      for (const std::string& s : parts) size += s.size() + 1;
      r.rendered.reserve(size);
      for (const std::string& s : parts) {
        if (format == MessageFormat::Sarif && !r.rendered.empty()) r.rendered += ',';
        r.rendered += s;
      }
    } catch (const std::exception& e) {
      r.unreadable = true;
      r.rendered = headline("error", "could not audit " + shown[i] + ": " + e.what(), color) + "\n";
    }
    r.findings.clear();
    r.text.clear();
    r.text.shrink_to_fit();
  });
}

// The files of one package audited, each as every crate that compiles it
// reads it.
std::vector<FileResult> audit_files(const PackageFiles& files, const Package& package,
                                    const fs::path& workspace_root, const fs::path& base,
                                    Early<FileResult>& early, MessageFormat format, bool color) {
  const std::vector<std::string> shown = shown_files(files, base);
  AuditWork work{files, shown, format, color};
  std::vector<char> whole;
  std::vector<FileResult> results = read_package(files, package.name, shown, &early, work, &whole);
  if (!rendered_at_once(format)) {
    render_late(files, package, workspace_root, shown, whole, results, format, color);
  }
  return results;
}

}  // namespace

Outcome audit(const Context& context, const Args& args) {
  std::string error;
  const std::optional<Options> o =
      options(args, "audit", {"manifest-path", "message-format", "package", "rust-version"},
              {"workspace"}, &error);
  if (!o) return failed(error);
  if (!o->positional.empty()) return failed("`audit` takes no argument `" + o->positional[0] + "`");
  const std::optional<MessageFormat> format = message_format(*o, &error);
  if (!format) return failed(error);
  const bool color = context.color;

  const ReadFile read = safe_reader();
  Early<FileResult> early;
  const std::optional<Loaded> loaded = load(
      context.host, o->manifest_path, Selection{o->packages, o->has("workspace"), o->rust_version},
      "the audit",
      early.meanwhile(
          [&](const RustFile& f, const Guess&, const std::string& text) {
            return audit_read(text, f.rel, f.rel, f.settings, f.crates[0].module, *format, color);
          },
          read),
      &error);
  if (!loaded) return failed(error);
  for (const std::string& note : loaded->skipped) put(stderr, headline("note", note, color));
  const Workspace workspace = workspace_of(*loaded);
  const std::vector<PackageFiles> all = package_files(*loaded, early.reading(workspace, read));
  Findings out(*format, context.host.tool_version(), workspace.root.string());
  bool unreadable = false;
  bool found = false;
  bool errors = false;
  for (size_t k = 0; k < loaded->packages.size(); ++k) {
    const std::string& name = loaded->packages[k].name;
    unreadable = !say_files(all[k], loaded->base, o->verbose, color) || unreadable;
    const std::vector<FileResult> results = audit_files(all[k], loaded->packages[k], workspace.root,
                                                        loaded->base, early, *format, color);
    AuditCounts counts;
    size_t left_out = 0;
    for (const FileResult& r : results) {
      // What could not be audited goes to stderr, whatever the format.
      if (r.unreadable || r.left_out) {
        put(stderr, r.rendered);
      } else {
        out.add(r.rendered);
      }
      put(stderr, r.said);
      left_out += r.left_out;
      counts.always += r.always;
      counts.never += r.never;
      counts.errors += r.errors;
      counts.simpler += r.simpler;
      counts.gates += r.gates;
      counts.unresolved += r.unresolved;
      unreadable = unreadable || r.unreadable;
    }
    found = found || counts.always + counts.never + counts.errors + counts.simpler > 0;
    errors = errors || counts.errors > 0;
    if (!out.for_people()) continue;
    counts.files = all[k].files.size() - left_out;
    put(stderr, audit_summary(name, loaded->settings[k].rust_version, counts));
    const std::string left = left_out_summary(name, all[k].left_out, o->verbose);
    if (!left.empty()) put(stderr, headline("note", left, color));
  }
  out.finish(!errors && !unreadable);
  if (unreadable) return Outcome{Outcome::Exit::Failed};
  return Outcome{found ? Outcome::Exit::No : Outcome::Exit::Yes};
}

}  // namespace cli
}  // namespace toolgate
