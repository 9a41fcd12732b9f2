// `cargo toolgate fix`: what the audit finds, applied. Every file is read
// and planned first; nothing is written until every check has passed; the
// package is checked after, and every file put back if it built before and
// fails after.
#include <exception>
#include <filesystem>
#include <set>
#include <utility>  // move

#include "args/options.h"
#include "cargo/early.h"
#include "cargo/metadata.h"
#include "cargo/package.h"
#include "cmd/command.h"
#include "edit/fix.h"
#include "host/parallel.h"
#include "out/diff.h"
#include "out/put.h"
#include "out/report.h"
#include "out/summary.h"
#include "read/resolve.h"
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
  std::string report;  // for stdout: its JSON lines, or its diff in a dry run
  bool written = false;
  bool failed = false;  // could not be written
};

// A file for the fix to plan, and where to show it.
struct Job {
  fs::path path;
  std::string rel, shown;
  size_t package;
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
// say of it on stderr, and its report.
void report_file(Plan& plan, const std::string& package, bool json, bool dry_run, bool color) {
  Planned& p = *plan.planned;
  if (p.fix.refused) {
    plan.messages = headline("warning", "left " + p.shown + " as it is: " + *p.fix.refused, color);
    // Only a file rustc cannot read is left whole by design.
    plan.failed = *p.fix.refused != "rustc cannot read it as it is";
    return;
  }
  if (!json && !p.fix.left.empty()) {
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
  if (json) {
    const Lines lines(p.was.bytes);
    for (const Edit& e : p.fix.edits) {
      p.report += edit_json(e, package, p.rel, p.was.bytes, lines) + "\n";
    }
  } else if (dry_run) {
    p.report = unified_diff(p.shown, p.was.bytes, p.fix.edits);
  }
}

// One run of the fix: what it was asked, and what each step leaves for the
// next.
struct Run {
  const Context& context;
  const Options& options;
  const Loaded& loaded;
  bool json, dry_run;
  std::vector<Planned> planned;    // the files with edits, in order
  std::vector<bool> still_used;    // of each package: it still reaches toolgate
  std::vector<size_t> left_count;  // of each package: the gates left as they are
  std::vector<bool> left_out;      // of each package: files its listing left out
  bool failed = false;             // a file could not be read, planned or written
};

// Each crate of each package planned as one, over the files read: a crate
// is its files by their places (crates_by_layout) until the module tree
// says it.
void plan_crates(const Run& run, const std::vector<Job>& jobs, std::vector<Plan>& plans) {
  for (size_t k = 0; k < run.loaded.packages.size(); ++k) {
    std::vector<size_t> of;
    std::vector<std::string> rels;
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (jobs[i].package != k || !plans[i].planned) continue;
      of.push_back(i);
      rels.push_back(jobs[i].rel);
    }
    for (const CrateFiles& c : crates_by_layout(rels)) {
      std::vector<FixFile> files;
      for (size_t j = 0; j < c.files.size(); ++j) {
        const Planned& p = *plans[of[c.files[j]]].planned;
        files.push_back(FixFile{p.rel, c.modules[j], p.was.bytes});
      }
      std::vector<FileFix> fixes = fix_crate(files, run.loaded.settings[k]);
      for (size_t j = 0; j < c.files.size(); ++j) {
        plans[of[c.files[j]]].planned->fix = std::move(fixes[j]);
      }
    }
  }
  in_parallel(plans.size(), [&](size_t i) {
    Plan& plan = plans[i];
    if (!plan.planned) return;
    try {
      report_file(plan, run.loaded.packages[jobs[i].package].name, run.json, run.dry_run,
                  run.context.color);
    } catch (const std::exception& e) {
      plan.messages = headline(
          "error", "could not fix " + jobs[i].shown + ": " + e.what() + "; it was left as it is",
          run.context.color);
      plan.failed = true;
      plan.planned.reset();
    }
  });
}

// Which files, in order: a file that several targets or members include is
// fixed once.
std::vector<Job> jobs_of(Run& run, std::vector<Files>& files_of) {
  std::vector<Job> jobs;
  std::set<fs::path> seen;
  for (size_t k = 0; k < run.loaded.packages.size(); ++k) {
    files_of.push_back(rust_files(run.loaded.packages[k]));
    const Files& files = files_of.back();
    for (const std::string& note : files.notes) {
      put(stderr, headline("note", note, run.context.color));
    }
    run.left_out[k] = !files.notes.empty();
    const std::string prefix = relative_to(files.root, run.loaded.base);
    for (const fs::path& f : files.files) {
      if (!seen.insert(f).second) continue;
      std::string rel = relative_to(f, files.root);
      std::string shown = prefix.empty() || prefix == "." ? rel : prefix + "/" + rel;
      jobs.push_back(Job{f, std::move(rel), std::move(shown), k});
    }
  }
  return jobs;
}

// Every file read and planned, on every core as the audit reads, each taken
// from what was done early where that holds; reported in order.
void plan_all(Run& run, Early<Plan>& early) {
  const Loaded& loaded = run.loaded;
  std::vector<Files> files_of;
  const std::vector<Job> jobs = jobs_of(run, files_of);
  std::vector<Plan> plans(jobs.size());
  std::vector<char> guessed(loaded.packages.size(), 0);
  for (size_t k = 0; k < loaded.packages.size(); ++k) {
    guessed[k] = early.holds(files_of[k], loaded.packages[k], loaded.settings[k]);
  }
  in_parallel(jobs.size(), [&](size_t i) {
    const Job& job = jobs[i];
    if (guessed[job.package]) {
      if (std::optional<Plan> done = early.take(job.path, job.shown, job.rel)) {
        plans[i] = std::move(*done);
        if (plans[i].planned) plans[i].planned->package = job.package;
        return;
      }
    }
    plans[i] = read_job(job, run.context.color);
  });
  plan_crates(run, jobs, plans);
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

// The closing line of each package, and the note when no gate is left.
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
    const std::string& name = run.loaded.packages[k].name;
    put(stderr, fix_summary(name, run.loaded.settings[k].rust_version, counts, done));
    if (!run.still_used[k] && counts.edits > 0 && counts.not_fixed.empty() && !run.left_out[k]) {
      put(stderr, headline("note",
                           "no gate is left in `" + name +
                               "`: the dependency on toolgate can go (`cargo remove toolgate`)",
                           run.context.color));
    }
  }
}

// Each planned file written, its report out; those written, in order.
std::vector<Planned*> write_all(Run& run) {
  std::vector<Planned*> written;
  for (Planned& p : run.planned) {
    if (const std::optional<std::string> error = replace_file(p.path, p.was, p.fixed)) {
      put(stderr,
          headline("error", "could not fix " + p.shown + ": " + *error + "; it was left as it is",
                   run.context.color));
      run.failed = true;
      p.failed = true;
      continue;
    }
    p.written = true;
    written.push_back(&p);
    put(stdout, p.report);
    if (!run.json) put(stderr, fixed_line(p.shown, p.fix.edits.size()));
  }
  return written;
}

// After the edits of a package that built before them: what it says when it
// fails to build now, and every file put back unless `--broken-code`.
Outcome check_after(Run& run, const std::vector<Planned*>& written) {
  const Check after = cargo_check(run.context.host, run.loaded.manifest);
  if (after.ok) {
    summarize(run, "");
    return Outcome{run.failed ? Outcome::Exit::No : Outcome::Exit::Yes};
  }
  put(stderr, printable(after.output));
  if (run.options.has("broken-code")) {
    put(stderr, headline("error",
                         "the package built before the fix and fails to build after it; "
                         "the edits are kept, as `--broken-code` asks",
                         run.context.color));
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
                 Error{"the package built before the fix and fails to build after it, "
                       "which is a fault of cargo-toolgate: " +
                       std::string(kept.empty() ? "every file it wrote was put back as it was"
                                                : "these files could not be put back:" + kept)}};
}

}  // namespace

Outcome fix(const Context& context, const Args& args) {
  std::string error;
  const std::optional<Options> o = options(
      args, "fix", {"manifest-path", "message-format", "package"},
      {"dry-run", "allow-dirty", "allow-staged", "allow-no-vcs", "broken-code", "workspace"},
      &error);
  if (!o) return failed(error);
  if (!o->positional.empty()) return failed("`fix` takes no argument `" + o->positional[0] + "`");
  const std::optional<bool> json = json_format(*o, &error);
  if (!json) return failed(error);
  const bool dry_run = o->has("dry-run");
  const bool color = context.color;
  Early<Plan> early;
  const std::optional<Loaded> loaded =
      load(context.host, o->manifest_path, Selection{o->packages, o->has("workspace")}, "the fix",
           early.meanwhile([&](const fs::path& file, const std::string& rel, const Guess&) {
             return read_job(Job{file, rel, rel, 0}, color);
           }),
           &error);
  if (!loaded) return failed(error);

  const size_t n = loaded->packages.size();
  Run run{context,
          *o,
          *loaded,
          *json,
          dry_run,
          {},
          std::vector<bool>(n, false),
          std::vector<size_t>(n, 0),
          std::vector<bool>(n, false)};
  plan_all(run, early);
  if (dry_run || run.planned.empty()) {
    for (const Planned& p : run.planned) put(stdout, p.report);
    summarize(run, dry_run ? " (dry run: nothing was written)" : "");
    return Outcome{run.failed ? Outcome::Exit::No : Outcome::Exit::Yes};
  }
  // cargo fix's protections: the work a fix could not give back.
  if (!o->has("allow-no-vcs")) {
    std::vector<VcsFile> files;
    for (const Planned& p : run.planned) files.push_back(VcsFile{p.path, p.shown});
    if (const std::optional<std::string> no =
            vcs_refusal(context.host, loaded->base, files,
                        Allowed{o->has("allow-dirty"), o->has("allow-staged")})) {
      return failed(*no);
    }
  }
  const Check before = cargo_check(context.host, loaded->manifest);
  const std::vector<Planned*> written = write_all(run);
  if (written.empty()) {
    summarize(run, "");
    return Outcome{Outcome::Exit::No};
  }
  if (before.ok) return check_after(run, written);
  put(stderr, headline("warning",
                       "the package did not build before the fix (`cargo check "
                       "--all-targets` failed), so the fix could not be checked",
                       color));
  summarize(run, "");
  return Outcome{run.failed ? Outcome::Exit::No : Outcome::Exit::Yes};
}

}  // namespace cli
}  // namespace toolgate
