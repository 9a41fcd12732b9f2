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
#include "host/parallel.h"
#include "lexer.h"
#include "out/put.h"
#include "out/report.h"
#include "out/summary.h"
#include "read/file.h"

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

// What the audit of one file prints, and counts.
struct FileResult {
  std::string rendered;
  size_t always = 0, never = 0, errors = 0, simpler = 0;
  uint32_t gates = 0, unresolved = 0;
  bool unreadable = false;
  bool left_out = false;  // not a regular file, once opened
};

FileResult audit_read(const std::string& text, const std::string& rel, const std::string& shown,
                      const std::string& package, const Settings& settings, bool json, bool color);

// `rel` is relative to the package's root, as JSON has it; `shown`, for
// people, to the folder audited, which tells a workspace's members apart.
FileResult audit_file(const fs::path& path, const std::string& rel, const std::string& shown,
                      const std::string& package, const Settings& settings, bool json, bool color) {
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
  return audit_read(text, rel, shown, package, settings, json, color);
}

// The audit of a file read whole.
FileResult audit_read(const std::string& text, const std::string& rel, const std::string& shown,
                      const std::string& package, const Settings& settings, bool json, bool color) {
  FileResult r;
  FileAudit audit = audit_text(rel, text, settings);
  r.gates = audit.gates;
  r.unresolved = audit.unresolved;
  if (audit.findings.empty()) return r;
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
  return r;
}

// The files of one package audited on every core, each taken from what was
// done early where that holds.
std::vector<FileResult> audit_files(const PackageFiles& files, const std::string& package,
                                    const fs::path& base, Early<FileResult>& early, bool json,
                                    bool color) {
  const std::string prefix = relative_to(files.root, base);
  std::vector<std::string> shown;
  for (const RustFile& f : files.files) {
    shown.push_back(prefix.empty() || prefix == "." ? f.rel : prefix + "/" + f.rel);
  }
  std::vector<FileResult> results(files.files.size());
  in_parallel(files.files.size(), [&](size_t i) {
    const RustFile& f = files.files[i];
    try {
      if (std::optional<FileResult> done = early.take(f, package, shown[i])) {
        results[i] = std::move(*done);
        return;
      }
      results[i] = audit_file(f.path, f.rel, shown[i], package, f.settings, json, color);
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
                 return audit_read(text, f.rel, f.rel, g.name, f.settings, *json, color);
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
