// `cargo toolgate audit`: the gates of each package that its rust-version
// has made constant or can make smaller, and the malformed ones.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>  // move

#include "args/options.h"
#include "cargo/early.h"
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
#include "read/resolve.h"
#include "read/scan.h"
#include "read/source.h"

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

// One file read, lexed and scanned for names; or what its result already
// is when it could not be (`done`).
struct Scanned {
  std::optional<FileResult> done;
  std::string text;
  Source source;
  std::vector<Problem> problems;
  bool lexed = false;
  FileScan scan;
};

// `rel` is relative to the package's root, as JSON has it; `shown`, for
// people, to the folder audited, which tells a workspace's members apart.
void scan_path(const fs::path& path, const std::string& rel, const std::string& shown,
               const std::string& package, bool json, bool color, Scanned& s) {
  s.done.reset();
  s.problems.clear();
  s.lexed = false;
  FileResult r;
  const FileRead read = read_regular_file(path, native::lexer::kMaxInput, s.text);
  if (read.status == FileRead::Status::NotRegular) {
    r.left_out = true;
    r.rendered = headline("note", "left out " + path.string() + ": " + read.why, color);
    s.done = std::move(r);
    return;
  }
  if (read.status == FileRead::Status::Failed) {
    r.unreadable = true;
    r.rendered = headline("error", "could not read " + shown + ": " + read.why, color) + "\n";
    s.done = std::move(r);
    return;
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
    s.done = std::move(r);
    return;
  }
  s.lexed = read_source(s.text, s.source, s.problems);
  s.scan = s.lexed ? scan_file(s.source) : FileScan{};
}

// What the audit says of a file scanned, its uses resolved in its crate.
FileResult audit_scanned(const Scanned& s, const Uses& uses, const std::string& rel,
                         const std::string& shown, const std::string& package,
                         const Settings& settings, bool json, bool color) {
  if (s.done) return *s.done;
  FileResult r;
  FileAudit audit = audit_read(rel, s.source, s.problems, s.lexed, uses, settings);
  r.gates = audit.gates;
  r.unresolved = audit.unresolved;
  if (audit.findings.empty()) return r;
  const Lines lines(s.text);
  for (const Finding& f : audit.findings) {
    (f.verdict == Finding::Verdict::Always     ? r.always
     : f.verdict == Finding::Verdict::Never    ? r.never
     : f.verdict == Finding::Verdict::Simplify ? r.simpler
                                               : r.errors)++;
    if (json) {
      r.rendered += json_line(f, lines, package) + "\n";
    } else {
      const char* level = f.verdict == Finding::Verdict::Error ? "error" : "warning";
      r.rendered += human(level, f.message, shown, s.text, lines, f.at, color) + "\n";
    }
  }
  return r;
}

// A file audited alone, as most can be: what it found, and whether that
// holds in its crate (what it leaned on, and if it is the crate's root,
// what it gives every module).
struct Alone {
  FileResult result;
  Leaning leaning;
  Preludes preludes;
};

Alone audit_alone(const fs::path& path, const std::string& rel, const std::string& shown,
                  const std::string& module, const std::string& package, const Settings& settings,
                  bool json, bool color) {
  // The buffers of the last file this thread audited, reused: returning
  // large blocks to the system, and taking fresh ones, costs more than
  // lexing.
  thread_local Scanned s;
  scan_path(path, rel, shown, package, json, color, s);
  Alone out;
  if (s.done || !s.lexed) {
    out.result = audit_scanned(s, Uses{}, rel, shown, package, settings, json, color);
    return out;
  }
  const Names names({CrateFile{module, &s.source, &s.scan}}, settings.crates);
  out.leaning = names.leaning();
  if (module == "crate") out.preludes = preludes_of(s.scan, settings.crates);
  out.result = audit_scanned(s, names.uses(0), rel, shown, package, settings, json, color);
  return out;
}

// The module of `rel` in its package, as laid out, from the files there.
std::string module_of(const fs::path& file, const std::string& rel) {
  fs::path root = file;
  for (size_t parts = std::count(rel.begin(), rel.end(), '/') + 1; parts > 0; --parts) {
    root = root.parent_path();
  }
  return laid_out(rel,
                  [&](const std::string& p) {
                    std::error_code ec;
                    return fs::exists(root / p, ec);
                  })
      .module;
}

// The files of one package audited on every core, each alone, taken from
// what was done early where that holds; then each crate in which a file
// leaned on another read again, its names resolved over all its files, and
// those files audited anew.
std::vector<FileResult> audit_files(const Files& files, const Package& package,
                                    const Settings& settings, const fs::path& base,
                                    Early<Alone>& early, bool json, bool color) {
  const std::string prefix = relative_to(files.root, base);
  std::vector<std::string> rels, shown;
  for (const fs::path& f : files.files) {
    rels.push_back(relative_to(f, files.root));
    shown.push_back(prefix.empty() || prefix == "." ? rels.back() : prefix + "/" + rels.back());
  }
  const std::vector<CrateFiles> crates = crates_by_layout(rels);
  std::vector<std::string> modules(files.files.size());
  for (const CrateFiles& c : crates) {
    for (size_t j = 0; j < c.files.size(); ++j) modules[c.files[j]] = c.modules[j];
  }
  // What was audited early holds when the metadata agrees with the guess.
  const bool guessed = early.holds(files, package, settings);
  std::vector<Alone> alone(files.files.size());
  std::vector<FileResult> results(files.files.size());
  auto failed = [&](size_t i, const std::exception& e) {
    alone[i] = Alone{};
    alone[i].result.unreadable = true;
    alone[i].result.rendered =
        headline("error", "could not audit " + shown[i] + ": " + e.what(), color) + "\n";
  };
  in_parallel(files.files.size(), [&](size_t i) {
    try {
      if (guessed) {
        if (std::optional<Alone> done = early.take(files.files[i], shown[i], rels[i])) {
          alone[i] = std::move(*done);
          return;
        }
      }
      alone[i] = audit_alone(files.files[i], rels[i], shown[i], modules[i], package.name, settings,
                             json, color);
    } catch (const std::exception& e) {
      failed(i, e);
    }
  });
  for (size_t i = 0; i < alone.size(); ++i) results[i] = std::move(alone[i].result);
  for (const CrateFiles& c : crates) {
    Preludes root;
    for (size_t j = 0; j < c.files.size(); ++j) {
      if (c.modules[j] == "crate") root = alone[c.files[j]].preludes;
    }
    std::vector<size_t> again;
    for (size_t j = 0; j < c.files.size(); ++j) {
      if (!holds_alone(alone[c.files[j]].leaning, root)) again.push_back(j);
    }
    if (again.empty() || c.files.size() == 1) continue;
    std::vector<Scanned> scanned(c.files.size());
    in_parallel(c.files.size(), [&](size_t j) {
      const size_t i = c.files[j];
      try {
        scan_path(files.files[i], rels[i], shown[i], package.name, json, color, scanned[j]);
      } catch (const std::exception& e) {
        scanned[j].done = FileResult{};
        scanned[j].done->unreadable = true;
        scanned[j].done->rendered =
            headline("error", "could not audit " + shown[i] + ": " + e.what(), color) + "\n";
      }
    });
    std::vector<CrateFile> crate;
    std::vector<uint32_t> in_crate(c.files.size(), kNoPartner);
    for (size_t j = 0; j < c.files.size(); ++j) {
      const Scanned& s = scanned[j];
      if (s.done || !s.lexed) continue;
      in_crate[j] = static_cast<uint32_t>(crate.size());
      crate.push_back(CrateFile{c.modules[j], &s.source, &s.scan});
    }
    const Names names(crate, settings.crates);
    in_parallel(again.size(), [&](size_t a) {
      const size_t j = again[a];
      const size_t i = c.files[j];
      try {
        const Uses none;
        const Uses& uses = in_crate[j] != kNoPartner ? names.uses(in_crate[j]) : none;
        results[i] =
            audit_scanned(scanned[j], uses, rels[i], shown[i], package.name, settings, json, color);
      } catch (const std::exception& e) {
        results[i] = FileResult{};
        results[i].unreadable = true;
        results[i].rendered =
            headline("error", "could not audit " + shown[i] + ": " + e.what(), color) + "\n";
      }
    });
  }
  return results;
}

}  // namespace

Outcome audit(const Context& context, const Args& args) {
  std::string error;
  const std::optional<Options> o =
      options(args, "audit", {"manifest-path", "message-format", "package"}, {"workspace"}, &error);
  if (!o) return failed(error);
  if (!o->positional.empty()) return failed("`audit` takes no argument `" + o->positional[0] + "`");
  const std::optional<bool> json = json_format(*o, &error);
  if (!json) return failed(error);
  const bool color = context.color;

  Early<Alone> early;
  const std::optional<Loaded> loaded = load(
      context.host, o->manifest_path, Selection{o->packages, o->has("workspace")}, "the audit",
      early.meanwhile([&](const fs::path& file, const std::string& rel, const Guess& g) {
        return audit_alone(file, rel, rel, module_of(file, rel), g.name, g.settings, *json, color);
      }),
      &error);
  if (!loaded) return failed(error);
  bool unreadable = false;
  bool found = false;
  for (size_t k = 0; k < loaded->packages.size(); ++k) {
    const Files files = rust_files(loaded->packages[k]);
    for (const std::string& note : files.notes) put(stderr, headline("note", note, color));
    const std::vector<FileResult> results = audit_files(
        files, loaded->packages[k], loaded->settings[k], loaded->base, early, *json, color);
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
    counts.files = files.files.size() - left_out;
    put(stderr, audit_summary(loaded->packages[k].name, loaded->settings[k].rust_version, counts));
  }
  if (unreadable) return Outcome{Outcome::Exit::Failed};
  return Outcome{found ? Outcome::Exit::No : Outcome::Exit::Yes};
}

}  // namespace cli
}  // namespace toolgate
