// `cargo toolgate audit`: the gates of each package that its rust-version
// has made constant or can make smaller, and the malformed ones.
#include <exception>
#include <filesystem>
#include <utility>  // move

#include "args/options.h"
#include "cargo/early.h"
#include "cargo/files.h"
#include "cargo/metadata.h"
#include "cargo/package.h"
#include "cmd/command.h"
#include "decide/audit.h"
#include "lexer.h"
#include "out/put.h"
#include "out/report.h"
#include "out/summary.h"
#include "read/file.h"
#include "read/package.h"

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

// What the audit of one file prints, and counts.
struct FileResult {
  std::string rendered;  // the findings: for stdout in JSON, else for stderr
  std::string said;      // notes, for stderr
  size_t always = 0, never = 0, errors = 0, simpler = 0;
  uint32_t gates = 0, unresolved = 0;
  bool unreadable = false;
  bool left_out = false;  // not a regular file, once opened
  // The audit of the file by itself, for its crates to take when they
  // resolve alone.
  std::optional<FileAudit> audit;
};

// What the findings and notes of `audit` print and count.
FileResult rendered(FileAudit audit, const std::string& text, const std::string& shown,
                    const std::string& package, bool json, bool color) {
  FileResult r;
  r.gates = audit.gates;
  r.unresolved = audit.unresolved;
  if (!audit.findings.empty() || !audit.notes.empty()) {
    const Lines lines(text);
    for (const Finding& f : audit.findings) {
      (f.verdict == Finding::Verdict::Always     ? r.always
       : f.verdict == Finding::Verdict::Never    ? r.never
       : f.verdict == Finding::Verdict::Simplify ? r.simpler
                                                 : r.errors)++;
      if (json) {
        r.rendered += json_line(f, lines, package) + "\n";
      } else {
        const char* level = f.verdict == Finding::Verdict::Error ? "error" : "warning";
        r.rendered += human(level, f.message, shown, text, lines, f.at, color) + "\n";
      }
    }
    for (const Note& n : audit.notes) {
      r.said += human("note", n.why, shown, text, lines, n.at, color) + "\n";
    }
  }
  r.audit = std::move(audit);
  return r;
}

// The audit of a file read whole, by itself, as the module `module`.
FileResult audit_read(const std::string& text, const std::string& rel, const std::string& shown,
                      const std::string& package, const Settings& settings,
                      const std::string& module, bool json, bool color) {
  return rendered(audit_alone(rel, module, text, settings), text, shown, package, json, color);
}

// The file read, into `text`: else what the audit says of it.
std::optional<FileResult> read_for_audit(const fs::path& path, const std::string& rel,
                                         const std::string& shown, const std::string& package,
                                         bool json, bool color, std::string& text) {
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
    const Finding f{
        Finding::Verdict::Error,
        rel,
        Bytes{0, 0},
        std::nullopt,
        std::nullopt,
        "file too large to audit: " + std::to_string(read.size) + " bytes, at most 4 GiB - 1"};
    const Lines none("");
    r.errors = 1;
    r.rendered = json ? json_line(f, none, package) + "\n"
                      : human("error", f.message, shown, "", none, f.at, color) + "\n";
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
  const std::string& package;
  bool json, color;

  FileResult alone(size_t i, const std::string& module) const {
    const RustFile& f = files.files[i];
    thread_local std::string text;  // reused, as audit_alone reuses its own
    std::optional<FileResult> not_read =
        read_for_audit(f.path, f.rel, shown[i], package, json, color, text);
    return not_read ? std::move(*not_read)
                    : audit_read(text, f.rel, shown[i], package, f.settings, module, json, color);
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
    return rendered(std::move(audit), text, shown[i], package, json, color);
  }
};

// The files of one package audited, each as every crate that compiles it
// reads it.
std::vector<FileResult> audit_files(const PackageFiles& files, const std::string& package,
                                    const fs::path& base, Early<FileResult>& early, bool json,
                                    bool color) {
  const std::vector<std::string> shown = shown_files(files, base);
  AuditWork work{files, shown, package, json, color};
  return read_package(files, package, shown, &early, work);
}

}  // namespace

Outcome audit(const Context& context, const Args& args) {
  std::string error;
  const std::optional<Options> o =
      options(args, "audit", {"manifest-path", "message-format", "package", "rust-version"},
              {"workspace"}, &error);
  if (!o) return failed(error);
  if (!o->positional.empty()) return failed("`audit` takes no argument `" + o->positional[0] + "`");
  const std::optional<bool> json = json_format(*o, &error);
  if (!json) return failed(error);
  const bool color = context.color;

  const ReadFile read = safe_reader();
  Early<FileResult> early;
  const std::optional<Loaded> loaded =
      load(context.host, o->manifest_path,
           Selection{o->packages, o->has("workspace"), o->rust_version}, "the audit",
           early.meanwhile(
               [&](const RustFile& f, const Guess& g, const std::string& text) {
                 return audit_read(text, f.rel, f.rel, g.name, f.settings, f.crates[0].module,
                                   *json, color);
               },
               read),
           &error);
  if (!loaded) return failed(error);
  for (const std::string& note : loaded->skipped) put(stderr, headline("note", note, color));
  const std::vector<PackageFiles> all =
      package_files(*loaded, early.reading(workspace_of(*loaded), read));
  bool unreadable = false;
  bool found = false;
  for (size_t k = 0; k < loaded->packages.size(); ++k) {
    const std::string& name = loaded->packages[k].name;
    unreadable = !say_files(all[k], loaded->base, o->verbose, color) || unreadable;
    const std::vector<FileResult> results =
        audit_files(all[k], name, loaded->base, early, *json, color);
    AuditCounts counts;
    size_t left_out = 0;
    for (const FileResult& r : results) {
      // Diagnostics for people go to stderr, as rustc's do; JSON to stdout.
      put(*json && !r.unreadable && !r.left_out ? stdout : stderr, r.rendered);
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
    if (*json) continue;
    counts.files = all[k].files.size() - left_out;
    put(stderr, audit_summary(name, loaded->settings[k].rust_version, counts));
    const std::string left = left_out_summary(name, all[k].left_out, o->verbose);
    if (!left.empty()) put(stderr, headline("note", left, color));
  }
  if (unreadable) return Outcome{Outcome::Exit::Failed};
  return Outcome{found ? Outcome::Exit::No : Outcome::Exit::Yes};
}

}  // namespace cli
}  // namespace toolgate
