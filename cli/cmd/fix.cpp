// `cargo toolgate fix`: what the audit finds, applied. Every file is read
// and planned first; nothing is written until every check has passed (the
// version control's, and `cargo check` of each package to edit, which must
// build before unless `--broken-code`); the packages edited are checked
// after, and every file put back if one fails to build.
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>  // move

#include "args/options.h"
#include "cargo/early.h"
#include "cargo/files.h"
#include "cargo/metadata.h"
#include "cargo/package.h"
#include "cmd/command.h"
#include "edit/fix.h"
#include "host/parallel.h"
#include "out/diff.h"
#include "out/format.h"
#include "out/put.h"
#include "out/report.h"
#include "out/summary.h"
#include "write/check.h"
#include "write/vcs.h"
#include "write/write.h"

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

// A file the fix would edit: where it is, as read, and as it would be.
struct Planned {
  fs::path path;
  std::string shown;  // for people, from the folder of the manifest
  std::string rel;    // for JSON, from the package's root
  size_t package;
  Snapshot was;
  FileFix fix;
  std::string fixed;
  std::vector<std::string> report;  // its findings, in the format asked but people's
  bool written = false;
  bool failed = false;  // could not be written
};

// A file for the fix to plan, and where to show it.
struct Job {
  fs::path path;
  std::string rel, shown;
  size_t package;
  const RustFile* file;  // as the package's targets compile it
};

// What the fix will do to it, and what to say of it on stderr.
struct Plan {
  std::optional<Planned> planned;
  std::string messages;
  bool failed = false;
};

// The file of `job` read, for the fix to plan with the rest of its crate.
Plan read_job(const Job& job, bool color) {
  Plan plan;
  try {
    Read r = read_file(job.path);
    if (!r.file) {
      plan.messages = headline(
          "error", "could not read " + job.shown + ": " + r.error + "; it was left as it is",
          color);
      plan.failed = true;
      return plan;
    }
    plan.planned =
        Planned{job.path, job.shown, job.rel, job.package, std::move(*r.file), {}, {}, {}};
  } catch (const std::exception& e) {
    plan.planned.reset();
    plan.messages = headline(
        "error", "could not fix " + job.shown + ": " + e.what() + "; it was left as it is", color);
    plan.failed = true;
  }
  return plan;
}

// What the fix does to the file of `plan`, planned with its crate: what to
// say of it on stderr, and its findings in the format asked.
void report_file(Plan& plan, const Package& package, const fs::path& workspace_root,
                 const TargetInfo* target, MessageFormat format, bool dry_run, bool color) {
  Planned& p = *plan.planned;
  if (p.fix.refused) {
    plan.messages = headline("warning", "left " + p.shown + " as it is: " + *p.fix.refused, color);
    // Only a file rustc cannot read is left whole by design.
    plan.failed = *p.fix.refused != "rustc cannot read it as it is";
    return;
  }
  const bool for_people = format == MessageFormat::Human;
  if (for_people && !p.fix.left.empty()) {
    const Lines lines(p.was.bytes);
    for (const Left& l : p.fix.left) {
      plan.messages +=
          human("note", "left as it is: " + l.why, p.shown, p.was.bytes, lines, l.at, color) + "\n";
    }
  }
  if (p.fix.edits.empty()) return;
  // An edit gone wrong, for the check that must catch it.
  if (test_fault("edit")) p.fix.edits[0].replacement += " )";
  // What will be written; a dry run writes nothing.
  if (!dry_run) p.fixed = apply_edits(p.was.bytes, p.fix.edits);
  if (for_people) return;
  const Lines lines(p.was.bytes);
  const std::string from_root = relative_to(canonical_or_same(package.root), workspace_root);
  const std::string path = from_root.empty() || from_root == "." ? p.rel : from_root + "/" + p.rel;
  const Subject subject{package.name, package.id, package.manifest_path, target, p.rel,
                        p.shown,      path,       p.was.bytes,           lines};
  p.report = render_findings(format, subject, p.fix.findings, &p.fix, Of::Fix, color);
}

// One run of the fix: what it was asked, and what each step leaves for the
// next.
struct Run {
  const Context& context;
  const Options& options;
  const Loaded& loaded;
  MessageFormat format;
  bool json;  // findings in the format asked, rather than diffs and `Fixed` lines for people
  bool dry_run;
  Findings& findings;
  std::vector<Planned> planned;               // the files with edits, in order
  std::vector<bool> still_used;               // of each package: it still reaches toolgate
  std::vector<size_t> left_count;             // of each package: the gates left as they are
  std::vector<bool> left_out;                 // of each package: files left out, or not read
  std::vector<std::vector<LeftOut>> left_of;  // of each package: the files left out
  bool failed = false;                        // a file could not be read, planned or written
};

// Each crate of each package planned as one, over the files read: a crate
// is what one target compiles (cargo/files.h), each file with its module
// there, judged by its own settings (its rust-version's floor) and the names
// under which the crate's target sees toolgate; a file that several crates
// compile is edited where they all agree (fix_crates).
void plan_crates(const Run& run, const std::vector<PackageFiles>& files_of,
                 const std::vector<Job>& jobs, std::vector<Plan>& plans) {
  // The jobs are the files of each package in turn, as CratePlan counts them.
  CratePlan crates;
  size_t job = 0;
  for (const PackageFiles& files : files_of) {
    std::vector<const std::string*> texts;
    for (size_t n = 0; n < files.files.size(); ++n, ++job) {
      texts.push_back(plans[job].planned ? &plans[job].planned->was.bytes : nullptr);
    }
    crates.add(files, texts);
  }
  std::vector<FileFix> fixes = crates.fix();
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (plans[i].planned) plans[i].planned->fix = std::move(fixes[i]);
  }
  const fs::path workspace_root = canonical_or_same(workspace_of(run.loaded).root);
  in_parallel(plans.size(), [&](size_t i) {
    Plan& plan = plans[i];
    if (!plan.planned) return;
    try {
      const Package& package = run.loaded.packages[jobs[i].package];
      report_file(plan, package, workspace_root,
                  target_of(package, files_of[jobs[i].package], *jobs[i].file), run.format,
                  run.dry_run, run.context.color);
    } catch (const std::exception& e) {
      plan.messages = headline(
          "error", "could not fix " + jobs[i].shown + ": " + e.what() + "; it was left as it is",
          run.context.color);
      plan.failed = true;
      plan.planned.reset();
    }
  });
}

// Which files, in order: those the targets of each package compile, each
// once; what was left out said, and counted.
std::vector<Job> jobs_of(Run& run, const std::vector<PackageFiles>& files_of) {
  std::vector<Job> jobs;
  for (size_t k = 0; k < run.loaded.packages.size(); ++k) {
    const PackageFiles& files = files_of[k];
    if (!say_files(files, run.loaded.base, run.options.verbose, run.context.color)) {
      run.failed = true;
    }
    run.left_out[k] = !files.left_out.empty() || !files.notes.empty();
    run.left_of[k] = files.left_out;
    const std::string prefix = relative_to(files.root, run.loaded.base);
    for (const RustFile& f : files.files) {
      std::string shown = prefix.empty() || prefix == "." ? f.rel : prefix + "/" + f.rel;
      jobs.push_back(Job{f.path, f.rel, std::move(shown), k, &f});
    }
  }
  return jobs;
}

// Every file read and planned, on every core as the audit reads, each taken
// from what was done early where that holds; reported in order.
void plan_all(Run& run, Early<Plan>& early, const ReadFile& read) {
  const Loaded& loaded = run.loaded;
  const std::vector<PackageFiles> files_of =
      package_files(loaded, early.reading(workspace_of(loaded), read));
  const std::vector<Job> jobs = jobs_of(run, files_of);
  std::vector<Plan> plans(jobs.size());
  in_parallel(jobs.size(), [&](size_t i) {
    const Job& job = jobs[i];
    const std::string& name = loaded.packages[job.package].name;
    if (std::optional<Plan> done = early.take(*job.file, name, job.shown)) {
      plans[i] = std::move(*done);
      if (plans[i].planned) plans[i].planned->package = job.package;
      return;
    }
    plans[i] = read_job(job, run.context.color);
  });
  plan_crates(run, files_of, jobs, plans);
  for (Plan& plan : plans) {
    put(stderr, plan.messages);
    run.failed = run.failed || plan.failed;
    if (!plan.planned) continue;
    Planned& p = *plan.planned;
    const size_t k = p.package;
    run.still_used[k] = run.still_used[k] || p.fix.uses_toolgate;
    if (p.fix.refused) continue;
    run.left_count[k] += p.fix.left.size();
    if (!p.fix.edits.empty()) run.planned.push_back(std::move(p));
  }
}

// `cargo remove` for each entry that makes toolgate a dependency: `--dev`,
// `--build` and `--target` as the entry is one of those.
std::string remove_commands(const Package& package) {
  std::string out;
  for (const Dependency& d : package.toolgate) {
    std::string command = "cargo remove";
    if (d.kind == Dependency::Kind::Dev) command += " --dev";
    if (d.kind == Dependency::Kind::Build) command += " --build";
    if (d.target) command += " --target '" + *d.target + "'";
    command = "`" + command + " " + d.name + "`";
    if (out.find(command) != std::string::npos) continue;
    out += (out.empty() ? "" : ", then ") + command;
  }
  return out;
}

// The closing line of each package; what it left out; and the note when
// no gate is left, only when every file that its targets compile was read
// and none of them still reaches toolgate.
void summarize(const Run& run, const char* done) {
  for (size_t k = 0; k < run.loaded.packages.size(); ++k) {
    FixCounts counts;
    counts.left = run.left_count[k];
    for (const Planned& p : run.planned) {
      if (p.package != k) continue;
      if (p.failed) counts.not_fixed += (counts.not_fixed.empty() ? "" : ", ") + p.shown;
      if (!run.dry_run && !p.written) continue;
      counts.edits += p.fix.edits.size();
      ++counts.files;
    }
    const Package& package = run.loaded.packages[k];
    put(stderr, fix_summary(package.name, run.loaded.settings[k].rust_version, counts, done));
    if (!run.json) {
      const std::string left = left_out_summary(package.name, run.left_of[k], run.options.verbose);
      if (!left.empty()) put(stderr, headline("note", left, run.context.color));
    }
    const std::string remove = remove_commands(package);
    if (!run.still_used[k] && counts.edits > 0 && counts.not_fixed.empty() && !run.left_out[k] &&
        counts.left == 0 && !run.failed && !remove.empty()) {
      put(stderr, headline("note",
                           "no gate is left in `" + package.name +
                               "`: the dependency on toolgate can go (" + remove + ")",
                           run.context.color));
    }
  }
}

// The temporary files that an earlier fix, stopped before it could clean
// up, left beside the files to fix, named so that they can go.
void name_leftovers(const Run& run) {
  std::vector<fs::path> paths;
  for (const Planned& p : run.planned) paths.push_back(p.path);
  for (const fs::path& temp : leftover_temps(paths)) {
    put(stderr, headline("warning",
                         "`" + relative_to(temp, run.loaded.base) +
                             "` is a temporary file that a fix left when it was stopped (or one "
                             "that a fix still running is writing): it is nobody's only copy, and "
                             "can go once no fix runs",
                         run.context.color));
  }
}

// The dry run's diff of each file, its paths from the top of the repository
// that holds the package, as `git diff` names them, so that `git apply`
// takes it there or in any folder below; outside a repository, from the
// folder of the manifest.
void print_dry_run(const Run& run) {
  std::optional<fs::path> top;
  if (!run.json && !run.planned.empty()) top = repository_top(run.context.host, run.loaded.base);
  std::vector<std::string> diffs(run.planned.size());
  in_parallel(run.planned.size(), [&](size_t i) {
    const Planned& p = run.planned[i];
    if (run.json) return;
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(p.path, ec);
    const std::string path = top ? relative_to(ec ? p.path : real, *top) : p.shown;
    diffs[i] = unified_diff(path, p.was.bytes, p.fix.edits);
  });
  for (size_t i = 0; i < run.planned.size(); ++i) {
    if (!run.json) put(stdout, diffs[i]);
    for (const std::string& r : run.planned[i].report) run.findings.add(r);
  }
}

// The packages that `files` belong to, each once, in the order of the
// metadata.
std::vector<std::string> edited_packages(const Run& run, const std::vector<const Planned*>& files) {
  std::vector<bool> edited(run.loaded.packages.size(), false);
  for (const Planned* p : files) edited[p->package] = true;
  std::vector<std::string> names;
  for (size_t k = 0; k < edited.size(); ++k) {
    if (edited[k]) names.push_back(run.loaded.packages[k].name);
  }
  return names;
}

CheckOf check_of(const Run& run, const std::vector<const Planned*>& files) {
  return CheckOf{run.loaded.manifest, edited_packages(run, files), cargo_args(run.options),
                 run.context.color};
}

std::string named(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + ("`" + names[i] + "`");
  }
  return out;
}

// Each planned file written in full beside itself, before anything is
// replaced: a file that cannot be (read-only, hard-linked, the disk full)
// is known before the check, and left as it is. `staged[i]` is
// `run.planned[i]`'s, not held for those.
std::vector<Staged> stage_all(Run& run) {
  std::vector<Staged> staged(run.planned.size());
  for (size_t i = 0; i < run.planned.size(); ++i) {
    Planned& p = run.planned[i];
    if (const std::optional<std::string> error = stage(p.path, p.was, p.fixed, &staged[i])) {
      put(stderr,
          headline("error", "could not fix " + p.shown + ": " + *error + "; it was left as it is",
                   run.context.color));
      run.failed = true;
      p.failed = true;
    }
  }
  return staged;
}

// cargo fix's rule: a package that does not build before the fix is not
// fixed, since the check after could tell nothing, unless `--broken-code`
// asks for it anyway. cargo says what fails, on stderr, as it runs.
std::optional<Outcome> check_before(const Run& run, std::vector<Staged>& staged) {
  if (run.options.has("broken-code")) return std::nullopt;
  std::vector<const Planned*> files;
  for (size_t i = 0; i < run.planned.size(); ++i) {
    if (staged[i].held()) files.push_back(&run.planned[i]);
  }
  if (files.empty()) return std::nullopt;
  const CheckOf of = check_of(run, files);
  const Check before = cargo_check(run.context.host, of);
  if (before.ok) return std::nullopt;
  staged.clear();  // and with them their files
  if (!before.error.empty()) {
    return failed("could not run `cargo check` before the fix: " + before.error);
  }
  const bool one = of.packages.size() == 1;
  return failed(named(of.packages) + (one ? " does" : " do") +
                " not build before the fix (`cargo check --all-targets` fails, as cargo says "
                "above), so the fix could not be checked and nothing was changed; fix " +
                (one ? "it" : "them") + " first, or pass `--broken-code` to fix anyway");
}

// Each staged file renamed over its original, unless that changed since it
// was read; those written, in order.
std::vector<Planned*> write_all(Run& run, std::vector<Staged>& staged) {
  std::vector<Planned*> written;
  for (size_t i = 0; i < run.planned.size(); ++i) {
    Planned& p = run.planned[i];
    if (!staged[i].held()) continue;
    if (const std::optional<std::string> error = commit(p.path, p.was, staged[i])) {
      put(stderr,
          headline("error", "could not fix " + p.shown + ": " + *error + "; it was left as it is",
                   run.context.color));
      run.failed = true;
      p.failed = true;
      continue;
    }
    p.written = true;
    written.push_back(&p);
  }
  return written;
}

// What was written and stays: the JSON lines on stdout, the `Fixed` lines
// on stderr (as cargo fix prints them, and not under `-q`).
void report_written(const Run& run, const std::vector<Planned*>& written) {
  for (const Planned* p : written) {
    for (const std::string& r : p->report) run.findings.add(r);
    if (!run.json && !run.options.quiet) put(stderr, fixed_line(p->shown, p->fix.edits.size()));
  }
}

// After the edits: every package edited checked, and every file put back
// when one fails to build, unless `--broken-code`. Only edits that stay are
// reported.
Outcome check_after(Run& run, const std::vector<Planned*>& written) {
  const std::vector<const Planned*> files(written.begin(), written.end());
  const CheckOf of = check_of(run, files);
  const Check after = cargo_check(run.context.host, of);
  if (after.ok) {
    report_written(run, written);
    summarize(run, "");
    return Outcome{run.failed ? Outcome::Exit::No : Outcome::Exit::Yes};
  }
  const bool one = of.packages.size() == 1;
  const std::string what =
      !after.error.empty() ? "`cargo check` could not be run after the fix (" + after.error + ")"
      : run.options.has("broken-code")
          ? named(of.packages) + (one ? " fails" : " fail") +
                " to build after the fix (`cargo check --all-targets`, as cargo says above)"
          : named(of.packages) + " built before the fix and " + (one ? "fails" : "fail") +
                " to build after it (as cargo says above), which is a fault of cargo-toolgate";
  if (run.options.has("broken-code")) {
    put(stderr, headline("error", what + "; the edits are kept, as `--broken-code` asks",
                         run.context.color));
    report_written(run, written);
    summarize(run, "");
    return Outcome{Outcome::Exit::No};
  }
  std::string kept;
  for (Planned* p : written) {
    if (const std::optional<std::string> error = put_back(p->path, p->fixed, p->was.bytes)) {
      kept += "\n  * " + p->shown + ": " + *error;
    }
    p->written = false;
  }
  return Outcome{Outcome::Exit::No,
                 Error{what + ": " +
                       std::string(kept.empty() ? "every file it wrote was put back as it was"
                                                : "these files could not be put back:" + kept)}};
}

// The edits of the files that are not Rust (a bump's manifests and
// clippy.toml), planned beside the others, first, each edit a finding of
// its own in the formats other than human.
void plan_others(Run& run, const std::vector<OtherEdit>& others) {
  const fs::path workspace_root = canonical_or_same(workspace_of(run.loaded).root);
  std::vector<Planned> planned;
  for (const OtherEdit& e : others) {
    size_t k = 0;
    for (size_t i = 0; i < run.loaded.packages.size(); ++i) {
      if (run.loaded.packages[i].name == e.package) k = i;
    }
    const Package& package = run.loaded.packages[k];
    Planned p{e.path,
              relative_to(e.path, run.loaded.base),
              relative_to(e.path, canonical_or_same(package.root)),
              k,
              e.was,
              FileFix{e.edits, {}, std::nullopt, false},
              {},
              {}};
    if (!run.dry_run) p.fixed = apply_edits(p.was.bytes, p.fix.edits);
    if (run.json) {
      const Lines lines(p.was.bytes);
      const std::string path = relative_to(canonical_or_same(e.path), workspace_root);
      // No target compiles a manifest: cargo's messages name the package's.
      const Subject subject{package.name, package.id, package.manifest_path, nullptr, p.rel,
                            p.shown,      path,       p.was.bytes,           lines};
      p.report = render_raises(run.format, subject, p.fix.edits, run.context.color);
    }
    planned.push_back(std::move(p));
  }
  run.planned.insert(run.planned.begin(), std::make_move_iterator(planned.begin()),
                     std::make_move_iterator(planned.end()));
}

// What closes the findings' output (JSON's last line, SARIF's log), and
// the outcome.
Outcome ended(const Run& run, Outcome outcome) {
  run.findings.finish(outcome.exit == Outcome::Exit::Yes && !outcome.error);
  return outcome;
}

}  // namespace

Outcome fix(const Context& context, const Args& args) {
  std::string error;
  const std::optional<Options> o = options(args, "fix", kFixOptions, fix_switches(), &error);
  if (!o) return failed(error);
  if (!o->positional.empty()) return failed("`fix` takes no argument `" + o->positional[0] + "`");
  const std::optional<MessageFormat> format = message_format(*o, &error);
  if (!format) return failed(error);
  return fix_with(context, *o, *format, {});
}

const std::vector<std::string> kFixOptions = {"manifest-path", "message-format", "package",
                                              "features", "rust-version"};

std::vector<std::string> fix_switches() {
  std::vector<std::string> switches{"dry-run",      "allow-dirty", "allow-staged",
                                    "allow-no-vcs", "broken-code", "workspace"};
  switches.insert(switches.end(), kCargoSwitches.begin(), kCargoSwitches.end());
  return switches;
}

Outcome fix_with(const Context& context, const Options& o, MessageFormat format,
                 const std::vector<OtherEdit>& others) {
  std::string error;
  const bool dry_run = o.has("dry-run");
  const bool color = context.color;
  const ReadFile read = safe_reader();
  Early<Plan> early;
  const std::optional<Loaded> loaded =
      load(context.host, o.manifest_path, Selection{o.packages, o.has("workspace"), o.rust_version},
           "the fix",
           early.meanwhile(
               [&](const RustFile& f, const Guess&, const std::string&) {
                 return read_job(Job{f.path, f.rel, f.rel, 0, &f}, color);
               },
               read),
           &error);
  if (!loaded) return failed(error);
  for (const std::string& note : loaded->skipped) put(stderr, headline("note", note, color));

  const size_t n = loaded->packages.size();
  Findings findings(format, context.host.tool_version(), workspace_of(*loaded).root.string());
  Run run{context,
          o,
          *loaded,
          format,
          format != MessageFormat::Human,
          dry_run,
          findings,
          {},
          std::vector<bool>(n, false),
          std::vector<size_t>(n, 0),
          std::vector<bool>(n, false),
          std::vector<std::vector<LeftOut>>(n)};
  plan_all(run, early, read);
  plan_others(run, others);
  name_leftovers(run);
  if (dry_run || run.planned.empty()) {
    print_dry_run(run);
    summarize(run, dry_run ? " (dry run: nothing was written)" : "");
    return ended(run, Outcome{run.failed ? Outcome::Exit::No : Outcome::Exit::Yes});
  }
  // cargo fix's protections: the work a fix could not give back.
  if (!o.has("allow-no-vcs")) {
    std::vector<VcsFile> files;
    for (const Planned& p : run.planned) files.push_back(VcsFile{p.path, p.shown});
    if (const std::optional<std::string> no =
            vcs_refusal(context.host, loaded->base, files,
                        Allowed{o.has("allow-dirty"), o.has("allow-staged")})) {
      return ended(run, failed(*no));
    }
  }
  std::vector<Staged> staged = stage_all(run);
  if (std::optional<Outcome> refused = check_before(run, staged)) return ended(run, *refused);
  const std::vector<Planned*> written = write_all(run, staged);
  if (written.empty()) {
    summarize(run, "");
    return ended(run, Outcome{Outcome::Exit::No});
  }
  return ended(run, check_after(run, written));
}

}  // namespace cli
}  // namespace toolgate
