// `cargo toolgate matrix`: the fewest toolchains on which every gate of a
// package that can both hold and fail does both, from its rust-version to
// the newest stable, beta and nightly; the toolchains that a CI names
// checked against that (`--given`); and `cargo check` on each (`--run`).
#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>  // move

#include "args/options.h"
#include "cargo/compiler.h"
#include "cargo/early.h"
#include "cargo/files.h"
#include "cargo/metadata.h"
#include "cargo/package.h"
#include "cmd/command.h"
#include "decide/matrix.h"
#include "decide/toolchain.h"
#include "decide/versions.h"
#include "host/parallel.h"
#include "out/format.h"
#include "out/matrix.h"
#include "out/put.h"
#include "out/report.h"
#include "read/file.h"
#include "read/package.h"
#include "write/check.h"

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

// What the matrix reads of one file.
struct FileMatrix {
  std::optional<FileGates> gates;    // none when the file was not read
  std::vector<Lines::Place> places;  // of each gate
  bool unreadable = false;
  std::string note;  // for stderr
  std::string text;  // of a file with gates, where they may be findings
};

// What `gates` of a file read as `text` come to: their places, and a note
// for each gate left out of the matrix; the text kept with `keep`.
FileMatrix matrix_of(FileGates gates, const std::string& text, const std::string& shown, bool color,
                     bool keep) {
  FileMatrix out;
  const Lines lines(text);
  for (const MatrixGate& g : gates.gates) out.places.push_back(lines.place(g.at.begin));
  if (keep && !gates.gates.empty()) out.text = text;
  for (const GateNote& n : gates.notes) {
    out.note += human("note", n.why + kLeftOutOfMatrix, shown, text, lines, n.at, color) + "\n";
  }
  out.gates = std::move(gates);
  return out;
}

// What the matrix makes of each file, as read/package.h reads the package.
struct MatrixWork {
  using Result = FileMatrix;
  using View = FileGates;
  const PackageFiles& files;
  const std::vector<std::string>& shown;
  bool color, keep;

  FileMatrix alone(size_t i, const std::string& module) const {
    const RustFile& f = files.files[i];
    const FileText t = read_or_say(f, shown[i], color);
    if (!t.text) {
      FileMatrix out;
      out.note = t.said;
      out.unreadable = t.failed;
      return out;
    }
    return matrix_of(gates_alone(*t.text, module, f.settings), *t.text, shown[i], color, keep);
  }
  FileMatrix failed(size_t i, const std::exception& e) const {
    FileMatrix out;
    out.unreadable = true;
    out.note = headline("error", "could not read " + shown[i] + ": " + e.what(), color) + "\n";
    return out;
  }
  const FileGates* view(const FileMatrix& r) const { return r.gates ? &*r.gates : nullptr; }
  std::vector<FileGates> crate(const std::vector<CrateText>& texts,
                               const std::vector<std::string>& names) const {
    return gates_crate(texts, names);
  }
  FileGates agreed(std::vector<FileGates> views, const std::string& crates) const {
    return agreed_gates(std::move(views), crates);
  }
  FileMatrix result(FileGates gates, const std::string& text, size_t i) const {
    return matrix_of(std::move(gates), text, shown[i], color, keep);
  }
};

// One gate of the package, where it stands and what its file is judged by.
struct Placed {
  size_t package;
  const RustFile* file;
  std::string shown;
  const MatrixGate* gate;
  Lines::Place place;
  const std::string* text;  // of its file, where it was kept
};

// The folder where rustup keeps its toolchains, if there is one.
std::optional<fs::path> rustup_home() {
  fs::path home = env("RUSTUP_HOME");
  if (home.empty()) {
    const std::string user = env("HOME").empty() ? env("USERPROFILE") : env("HOME");
    if (user.empty()) return std::nullopt;
    home = fs::path(user) / ".rustup";
  }
  std::error_code ec;
  if (!fs::is_directory(home / "toolchains", ec)) return std::nullopt;
  return home / "toolchains";
}

// The toolchains rustup has, by the names of their folders, as `rustup
// toolchain list` shows them (`stable-x86_64-unknown-linux-gnu`); none when
// there is no rustup.
std::optional<std::vector<std::string>> rustup_toolchains() {
  const std::optional<fs::path> dir = rustup_home();
  if (!dir) return std::nullopt;
  std::vector<std::string> out;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(*dir, ec)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The version of a toolchain of rustup's, from the manifest that rustup
// installed it by (`[pkg.rustc] version`, and the day it was published),
// read without running anything: the matrix is to cost little more than
// the audit, and a compiler run takes as long as the audit of a large
// package.
std::optional<Version> toolchain_version(const std::string& name) {
  const std::optional<fs::path> dir = rustup_home();
  if (!dir) return std::nullopt;
  std::string text;
  const FileRead r = read_regular_file(
      *dir / name / "lib" / "rustlib" / "multirust-channel-manifest.toml", 1 << 24, text);
  if (r.status != FileRead::Status::Read) return std::nullopt;
  auto quoted_after = [&](size_t from, const char* key) -> std::optional<std::string> {
    const size_t at = text.find(key, from);
    if (at == std::string::npos) return std::nullopt;
    const size_t open = text.find('"', at);
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) return std::nullopt;
    return text.substr(open + 1, close - open - 1);
  };
  const size_t rustc = text.find("[pkg.rustc]");
  if (rustc == std::string::npos) return std::nullopt;
  const std::optional<std::string> version = quoted_after(rustc, "\nversion = ");
  if (!version) return std::nullopt;
  std::string error;
  std::optional<Version> v = parse_version("rustc " + *version, &error);
  const std::optional<std::string> date = quoted_after(0, "date = ");
  std::optional<Version> dated =
      date ? parse_version("1.0.0-nightly (" + *date + ")", &error) : std::nullopt;
  if (v && dated && v->channel.kind == Channel::Kind::Nightly) v->channel = dated->channel;
  return v;
}

// Whether rustup's list holds `name`: the name itself, or it with the host
// after it (`1.72-x86_64-…`, not `1.72.1-…`; `nightly-x86_64-…`, not
// `nightly-2024-01-05-…`).
bool has_toolchain(const std::vector<std::string>& installed, const std::string& name) {
  for (const std::string& t : installed) {
    if (t == name) return true;
    if (t.size() > name.size() + 1 && t.compare(0, name.size(), name) == 0 &&
        t[name.size()] == '-' && !(t[name.size() + 1] >= '0' && t[name.size() + 1] <= '9')) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> names_given(const std::vector<std::string>& given) {
  std::vector<std::string> out;
  for (const std::string& g : given) {
    size_t from = 0;
    for (;;) {
      const size_t comma = g.find(',', from);
      std::string name = g.substr(from, comma == std::string::npos ? comma : comma - from);
      name.erase(0, name.find_first_not_of(" \t"));
      name.erase(name.find_last_not_of(" \t") + 1);
      if (!name.empty()) out.push_back(name);
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  return out;
}

// The candidates in the order the cover should want them: the channels'
// own names, then whole minors, then exact releases, then dated nightlies.
std::vector<size_t> preference(const std::vector<Toolchain>& candidates) {
  auto rank = [](const std::string& name) {
    if (name == "stable" || name == "beta" || name == "nightly") return 0;
    if (name.rfind("nightly-", 0) == 0) return 3;
    return std::count(name.begin(), name.end(), '.') == 1 ? 1 : 2;
  };
  std::vector<size_t> order(candidates.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return rank(candidates[a].name) < rank(candidates[b].name);
  });
  return order;
}

// `cargo check --all-targets` of the packages with each toolchain chosen
// that rustup has, through `rustup run`; the others named as missing.
Outcome run_each(const Context& context, const Options& o, const Loaded& loaded,
                 const std::vector<std::string>& toolchains, bool machine) {
  const std::optional<std::vector<std::string>> installed = rustup_toolchains();
  if (!installed) return failed("`--run` needs rustup, to run cargo with each toolchain");
  CheckOf of{loaded.manifest, {}, cargo_args(o), context.color};
  for (const Package& p : loaded.packages) of.packages.push_back(p.name);
  std::string summary;
  bool all = true;
  for (const std::string& t : toolchains) {
    if (!has_toolchain(*installed, t)) {
      summary += "  " + t + ": missing (`rustup toolchain install " + t + "` installs it)\n";
      all = false;
      continue;
    }
    std::vector<std::string> argv = check_command(of);
    argv[0] = "cargo";
    argv.insert(argv.begin(), {"rustup", "run", t});
    put(stderr, headline("note", "checking with " + t, context.color));
    const Ran ran = context.host.run_shown(argv);
    const bool ok = ran.started && ran.code == 0;
    summary += "  " + t + ": " +
               (ok            ? "ok"
                : ran.started ? "fails"
                              : "could not run: " + ran.err) +
               "\n";
    all = all && ok;
  }
  // In the formats that programs read, stdout holds only what they promise.
  put(machine ? stderr : stdout,
      printable("\ncargo check --all-targets on each toolchain:\n" + summary));
  return Outcome{all ? Outcome::Exit::Yes : Outcome::Exit::No};
}

std::string range_text(const std::vector<Floor>& floors, const Newest& newest) {
  Floor low = floors.front();
  for (const Floor& f : floors) {
    if (release_key(f.minor, f.patch) < release_key(low.minor, low.patch)) low = f;
  }
  return release_text(low.minor, low.patch) + " to " +
         release_text(newest.minor, latest_patch(newest.minor, newest)) + ", beta and nightly";
}

// The gates that the toolchains shown do not take both ways, a finding each
// in `format` (short, github or sarif), with what closes its output.
void report_untested(const Context& context, const Loaded& loaded,
                     const std::vector<PackageFiles>& all, const std::vector<Placed>& gates,
                     const MatrixView& view, MessageFormat format) {
  const fs::path root = workspace_of(loaded).root;
  Findings out(format, context.host.tool_version(), root.string());
  std::optional<Lines> lines;
  const std::string* lined = nullptr;
  for (size_t i = 0; i < gates.size(); ++i) {
    if (both_ways(view.gates[i])) continue;
    const Placed& p = gates[i];
    // The gates of a file come together: its lines are found once.
    if (p.text != lined) lines.emplace(*p.text);
    lined = p.text;
    const Package& package = loaded.packages[p.package];
    const std::string from_root = relative_to(all[p.package].root, root);
    const std::string path =
        from_root.empty() || from_root == "." ? p.file->rel : from_root + "/" + p.file->rel;
    const Subject subject{package.name,
                          package.id,
                          package.manifest_path,
                          target_of(package, all[p.package], *p.file),
                          p.file->rel,
                          p.shown,
                          path,
                          *p.text,
                          *lines};
    const std::string message = untested_message(view, view.gates[i]);
    out.add(
        render(format, subject, Diagnosis{&untested_kind(), message, p.gate->at}, context.color));
  }
  out.finish(true);
}

}  // namespace

std::optional<Newest> newest_known(const Context& context, const std::optional<std::string>& up_to,
                                   std::string* error) {
  if (up_to) {
    const std::optional<Floor> f = parse_rust_version(*up_to);
    if (!f) {
      *error = "`--up-to " + *up_to + "` is not of the form 1.Y or 1.Y.Z";
      return std::nullopt;
    }
    return newest_stable(f->minor, f->patch);
  }
  std::optional<Newest> best;
  auto consider = [&](Version v) { best = best ? later(*best, newest_after(v)) : newest_after(v); };
  // The compiler cargo would use is one of rustup's when nothing names
  // another (rustc is rustup's proxy): its toolchains tell it, unrun.
  const std::optional<std::vector<std::string>> list = rustup_toolchains();
  const CargoCompiler at_hand = warned_compiler(context, std::nullopt);
  if (!list || at_hand.rustc.from != "cargo's default") {
    std::string ignored;
    if (const std::optional<Version> v = probe(context.host, at_hand, &ignored)) consider(*v);
  }
  for (const std::string& t : list ? *list : std::vector<std::string>()) {
    if (const std::optional<Version> v = toolchain_version(t)) consider(*v);
  }
  if (!best) {
    *error =
        "no compiler here says which stable is the newest (neither the one cargo would use nor "
        "rustup's): give it with `--up-to 1.N`";
  }
  return best;
}

Outcome matrix(const Context& context, const Args& args) {
  std::string error;
  std::vector<std::string> switches{"workspace", "run"};
  switches.insert(switches.end(), kCargoSwitches.begin(), kCargoSwitches.end());
  const std::optional<Options> o = options(
      args, "matrix", {"manifest-path", "message-format", "package", "up-to", "given", "features"},
      switches, &error);
  if (!o) return failed(error);
  if (!o->positional.empty()) {
    return failed("`matrix` takes no argument `" + o->positional[0] + "`");
  }
  const std::optional<MessageFormat> format = message_format(*o, &error);
  if (!format) return failed(error);
  const bool json = *format == MessageFormat::Json;
  // The formats of findings: the gates left one way are findings.
  const bool findings = !json && *format != MessageFormat::Human;
  if (o->has("run") && !o->given.empty()) return failed("give `--run` or `--given`, not both");
  const bool color = context.color;
  const std::optional<Newest> newest = newest_known(context, o->up_to, &error);
  if (!newest) return failed(error);
  std::vector<Toolchain> given;
  for (const std::string& name : names_given(o->given)) {
    std::optional<Toolchain> t = toolchain_named(name, *newest, &error);
    if (!t) return failed(error);
    given.push_back(std::move(*t));
  }
  if (!o->given.empty() && given.empty()) return failed("`--given` names no toolchain");

  const ReadFile read = safe_reader();
  Early<FileMatrix> early;
  const std::optional<Loaded> loaded = load(
      context.host, o->manifest_path, Selection{o->packages, o->has("workspace")}, "the matrix",
      early.meanwhile(
          [color, findings](const RustFile& f, const Guess&, const std::string& text) {
            return matrix_of(gates_alone(text, f.crates[0].module, f.settings), text, f.rel, color,
                             findings);
          },
          read),
      &error);
  if (!loaded) return failed(error);
  for (const std::string& note : loaded->skipped) put(stderr, headline("note", note, color));
  const std::vector<PackageFiles> all =
      package_files(*loaded, early.reading(workspace_of(*loaded), read));

  // Each package's files read as its crates read them.
  std::vector<std::vector<std::string>> shown(all.size());
  std::vector<std::vector<FileMatrix>> files(all.size());
  bool unreadable = false;
  for (size_t k = 0; k < all.size(); ++k) {
    unreadable = !say_files(all[k], loaded->base, o->verbose, color) || unreadable;
    shown[k] = shown_files(all[k], loaded->base);
    MatrixWork work{all[k], shown[k], color, findings};
    files[k] = read_package(all[k], loaded->packages[k].name, shown[k], &early, work);
  }

  std::vector<Placed> gates;
  Starts starts;
  std::vector<Floor> floors;
  uint32_t malformed = 0, unresolved = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    for (size_t i = 0; i < files[k].size(); ++i) {
      FileMatrix& f = files[k][i];
      const RustFile& file = all[k].files[i];
      put(stderr, f.note);
      unreadable = unreadable || f.unreadable;
      if (!f.gates) continue;
      malformed += f.gates->malformed;
      unresolved += f.gates->unresolved;
      if (!f.gates->lexed) ++malformed;
      const Floor floor = file.settings.floor;
      if (std::none_of(floors.begin(), floors.end(), [&](const Floor& x) {
            return x.minor == floor.minor && x.patch == floor.patch;
          })) {
        floors.push_back(floor);
        starts.keys.push_back(release_key(floor.minor, floor.patch));
      }
      for (size_t g = 0; g < f.gates->gates.size(); ++g) {
        collect_starts(f.gates->gates[g].holds, starts);
        gates.push_back(Placed{k, &file, shown[k][i], &f.gates->gates[g], f.places[g], &f.text});
      }
    }
  }
  if (floors.empty()) {
    for (const Settings& s : loaded->settings) floors.push_back(s.floor);
  }
  Floor low = floors.front();
  for (const Floor& f : floors) {
    if (release_key(f.minor, f.patch) < release_key(low.minor, low.patch)) low = f;
    if (f.minor > newest->minor) {
      if (findings) {
        Findings(*format, context.host.tool_version(), workspace_of(*loaded).root.string())
            .finish(false);
      }
      return failed("rust-version " + release_text(f.minor, f.patch) +
                    " is newer than the newest stable known, " +
                    release_text(newest->minor, latest_patch(newest->minor, *newest)) +
                    ": give the newest with `--up-to 1.N`");
    }
  }
  if (malformed > 0) {
    put(stderr, headline("note",
                         std::to_string(malformed) + (malformed == 1 ? " gate is" : " gates are") +
                             " malformed, or in a file that rustc cannot read, and left out of "
                             "the matrix: `cargo toolgate audit` names them",
                         color));
  }
  if (unresolved > 0) {
    put(stderr, headline("note",
                         std::to_string(unresolved) +
                             (unresolved == 1 ? " selector comes" : " selectors come") +
                             " from a `macro_rules!` argument, and is left out of the matrix",
                         color));
  }

  const std::vector<Toolchain> candidates = candidates_of(starts, low, *newest);
  std::vector<Row> rows(gates.size());
  in_parallel(gates.size(), [&](size_t i) {
    rows[i] = row_of(gates[i].gate->holds, gates[i].file->settings.floor, candidates);
  });
  std::vector<size_t> forced;
  for (const Floor& f : floors) {
    for (size_t c = 0; c < candidates.size(); ++c) {
      const Version& v = candidates[c].version;
      if (v.channel.kind == Channel::Kind::Stable &&
          release_key(v.minor, v.patch) >= release_key(f.minor, f.patch)) {
        forced.push_back(c);
        break;
      }
    }
  }
  for (size_t c = 0; c < candidates.size(); ++c) {
    if (candidates[c].name == "stable") forced.push_back(c);
  }
  const Cover chosen = cover(rows, candidates.size(), forced, preference(candidates));
  if (!chosen.minimal) {
    put(stderr, headline("warning",
                         "the search for the fewest toolchains stopped at its bound: these are "
                         "the fewest it found, which may not be the fewest there are",
                         color));
  }

  MatrixView view;
  view.given = !given.empty();
  view.range = range_text(floors, *newest);
  for (size_t c : chosen.chosen) view.toolchains.push_back(candidates[c].name);
  if (view.given) {
    view.toolchains.clear();
    for (const Toolchain& t : given) view.toolchains.push_back(t.name);
  }
  for (size_t i = 0; i < gates.size(); ++i) {
    const Placed& p = gates[i];
    MatrixLine line{loaded->packages[p.package].name,
                    p.file->rel,
                    p.shown,
                    p.place.line,
                    p.place.column,
                    name_of(p.gate->macro),
                    p.gate->selector,
                    {},
                    varies(rows[i]),
                    {}};
    if (view.given) {
      line.on = row_of(p.gate->holds, p.file->settings.floor, given);
    } else {
      for (size_t c : chosen.chosen) line.on.push_back(rows[i][c]);
    }
    if (!line.varies) {
      const bool value = std::find(rows[i].begin(), rows[i].end(), 1) != rows[i].end();
      line.otherwise = taken_otherwise(p.gate->holds, p.file->settings.floor, *newest, value);
    }
    view.gates.push_back(std::move(line));
  }
  if (findings) {
    report_untested(context, *loaded, all, gates, view, *format);
  } else {
    put(stdout, json ? matrix_json(view) : matrix_human(view));
  }
  if (unreadable) return Outcome{Outcome::Exit::Failed};
  if (view.given) {
    std::vector<Row> on_given;
    for (const MatrixLine& g : view.gates) on_given.push_back(g.on);
    return Outcome{missed_by(rows, on_given).empty() ? Outcome::Exit::Yes : Outcome::Exit::No};
  }
  if (o->has("run")) {
    // What reads stdout reads only what the format promises.
    return run_each(context, *o, *loaded, view.toolchains,
                    *format != MessageFormat::Human && *format != MessageFormat::Short);
  }
  return Outcome{Outcome::Exit::Yes};
}

}  // namespace cli
}  // namespace toolgate
