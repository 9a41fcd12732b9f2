// `cargo toolgate audit`: the gates of each package that its rust-version
// has made constant or can make smaller, and the malformed ones.
#include <algorithm>  // stable_sort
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
#include "edit/fix.h"
#include "host/parallel.h"
#include "lexer.h"
#include "out/format.h"
#include "out/put.h"
#include "out/report.h"
#include "out/summary.h"
#include "read/file.h"

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

// What the audit of one file found, and counts; what it prints.
struct FileResult {
  std::string rendered;
  std::string text;  // as read, while its findings are to be rendered
  std::vector<Finding> findings;
  std::optional<FileFix> fix;  // the edits the fix would make, where the format shows them
  size_t always = 0, never = 0, errors = 0, simpler = 0;
  uint32_t gates = 0, unresolved = 0;
  bool unreadable = false;
  bool left_out = false;  // not a regular file, once opened
};

FileResult audit_read(const std::string& text, const std::string& rel, const std::string& shown,
                      const Settings& settings, MessageFormat format, bool color);

// `rel` is relative to the package's root, as JSON has it; `shown`, for
// people, to the folder audited, which tells a workspace's members apart.
FileResult audit_file(const fs::path& path, const std::string& rel, const std::string& shown,
                      const Settings& settings, MessageFormat format, bool color) {
  FileResult r;
  thread_local std::string text;  // reused, as audit_text reuses its own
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
    r.findings.push_back(Finding{
        Finding::Verdict::Error, rel, Bytes{0, 0}, std::nullopt, std::nullopt,
        "file too large to audit: " + std::to_string(read.size) + " bytes, at most 4 GiB - 1"});
    r.errors = 1;
    return r;
  }
  return audit_read(text, rel, shown, settings, format, color);
}

// The audit of a file read whole; its text kept only when it has findings.
// The audit of a file read whole; its text kept only when it has findings.
// With the edits, the fix's plan of the file (read as the audit reads it, a
// crate of its own) gives the findings too, from the same reading: what the
// audit would find, but once lexed.
FileResult audit_read(const std::string& text, const std::string& rel, const std::string& shown,
                      const Settings& settings, MessageFormat format, bool color) {
  FileResult r;
  if (shows_edits(format)) {
    FileFix fix = fix_text(rel, text, settings);
    if (!fix.refused) {
      r.findings = std::move(fix.findings);
      std::stable_sort(r.findings.begin(), r.findings.end(),
                       [](const Finding& a, const Finding& b) { return a.at.begin < b.at.begin; });
      r.fix = std::move(fix);
    }
  }
  if (!r.fix) {
    FileAudit audit = audit_text(rel, text, settings);
    r.gates = audit.gates;
    r.unresolved = audit.unresolved;
    r.findings = std::move(audit.findings);
  }
  if (r.findings.empty()) return r;
  for (const Finding& f : r.findings) {
    (f.verdict == Finding::Verdict::Always     ? r.always
     : f.verdict == Finding::Verdict::Never    ? r.never
     : f.verdict == Finding::Verdict::Simplify ? r.simpler
                                               : r.errors)++;
  }
  if (format == MessageFormat::Human || format == MessageFormat::Short) {
    // What these show is known already, and made on every core while cargo
    // metadata runs; the others name the package and the target.
    const Lines lines(text);
    const Subject subject{{}, {}, {}, nullptr, rel, shown, {}, text, lines};
    for (const std::string& out :
         render_findings(format, subject, r.findings, nullptr, Of::Audit, color)) {
      r.rendered += out;
    }
    r.findings.clear();
    return r;
  }
  r.text = text;
  return r;
}

// The findings of a file in the format asked, with the fix's edits of each
// where the format carries them.
void render_file(FileResult& r, const Subject& subject, const Findings& out, bool color) {
  for (const std::string& s : render_findings(out.format(), subject, r.findings,
                                              r.fix ? &*r.fix : nullptr, Of::Audit, color)) {
    r.rendered += out.format() == MessageFormat::Sarif && !r.rendered.empty() ? "," + s : s;
  }
  r.findings.clear();
  r.fix.reset();
  r.text.clear();
  r.text.shrink_to_fit();
}

// The files of one package audited on every core, each taken from what was
// done early where that holds.
std::vector<FileResult> audit_files(const PackageFiles& files, const Package& package,
                                    const fs::path& workspace_root, const fs::path& base,
                                    Early<FileResult>& early, const Findings& out, bool color) {
  const std::string prefix = relative_to(files.root, base);
  const std::string from_root = relative_to(files.root, workspace_root);
  std::vector<std::string> shown;
  for (const RustFile& f : files.files) {
    shown.push_back(prefix.empty() || prefix == "." ? f.rel : prefix + "/" + f.rel);
  }
  std::vector<FileResult> results(files.files.size());
  in_parallel(files.files.size(), [&](size_t i) {
    const RustFile& f = files.files[i];
    try {
      if (std::optional<FileResult> done = early.take(f, package.name, shown[i])) {
        results[i] = std::move(*done);
      } else {
        results[i] = audit_file(f.path, f.rel, shown[i], f.settings, out.format(), color);
      }
      if (results[i].findings.empty()) return;
      const std::string path =
          from_root.empty() || from_root == "." ? f.rel : from_root + "/" + f.rel;
      const Lines lines(results[i].text);
      const size_t t = f.target.value_or(0);
      const Subject subject{package.name,
                            package.id,
                            package.manifest_path,
                            t < package.target_info.size() ? &package.target_info[t] : nullptr,
                            f.rel,
                            shown[i],
                            path,
                            results[i].text,
                            lines};
      render_file(results[i], subject, out, color);
    } catch (const std::exception& e) {
      results[i].unreadable = true;
      results[i].rendered =
          headline("error", "could not audit " + shown[i] + ": " + e.what(), color) + "\n";
    }
  });
  return results;
}

}  // namespace

Outcome audit(const Context& context, const Args& args) {
  std::string error;
  const std::optional<Options> o =
      options(args, "audit", {"manifest-path", "message-format", "package"}, {"workspace"}, &error);
  if (!o) return failed(error);
  if (!o->positional.empty()) return failed("`audit` takes no argument `" + o->positional[0] + "`");
  const std::optional<MessageFormat> format = message_format(*o, &error);
  if (!format) return failed(error);
  const bool color = context.color;

  const ReadFile read = safe_reader();
  Early<FileResult> early;
  const std::optional<Loaded> loaded =
      load(context.host, o->manifest_path, Selection{o->packages, o->has("workspace")}, "the audit",
           early.meanwhile(
               [&](const RustFile& f, const Guess&, const std::string& text) {
                 return audit_read(text, f.rel, f.rel, f.settings, *format, color);
               },
               read),
           &error);
  if (!loaded) return failed(error);
  for (const std::string& note : loaded->skipped) put(stderr, headline("note", note, color));
  const std::vector<PackageFiles> all =
      package_files(*loaded, early.reading(workspace_of(*loaded), read));
  Findings out(*format, context.host.tool_version(), workspace_of(*loaded).root.string());
  bool unreadable = false;
  bool found = false;
  bool errors = false;
  for (size_t k = 0; k < loaded->packages.size(); ++k) {
    const std::string& name = loaded->packages[k].name;
    unreadable = !say_files(all[k], loaded->base, o->verbose, color) || unreadable;
    const std::vector<FileResult> results = audit_files(
        all[k], loaded->packages[k], workspace_of(*loaded).root, loaded->base, early, out, color);
    AuditCounts counts;
    size_t left_out = 0;
    for (const FileResult& r : results) {
      // What could not be audited goes to stderr, whatever the format.
      if (r.unreadable || r.left_out) {
        put(stderr, r.rendered);
      } else {
        out.add(r.rendered);
      }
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
