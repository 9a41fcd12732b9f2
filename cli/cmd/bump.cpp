// `cargo toolgate bump`: what raising the rust-version would decide, for
// each release at which some gate becomes constant; and with `--to`, the
// raise itself: the manifest that sets the rust-version and clippy's `msrv`
// edited, and the code fixed for it, all by the fix with its protections.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>  // move

#include "args/options.h"
#include "cargo/compiler.h"
#include "cargo/files.h"
#include "cargo/metadata.h"
#include "cargo/package.h"
#include "cmd/command.h"
#include "decide/audit.h"
#include "decide/matrix.h"
#include "decide/toolchain.h"
#include "decide/versions.h"
#include "edit/manifest.h"
#include "out/format.h"
#include "out/json.h"
#include "out/put.h"
#include "out/report.h"
#include "out/summary.h"
#include "read/crate.h"
#include "read/package.h"
#include "read/scan.h"
#include "write/write.h"

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

// What the bump says of a gate it leaves out, after why.
const char* const kLeftOutOfBump = ": left out of the count, and the fix leaves it as it is";

uint32_t key_of(Floor f) { return release_key(f.minor, f.patch); }

Floor floor_of(uint32_t key) {
  return Floor{static_cast<uint16_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF)};
}

// What a rust-version decides of a file: gates made constant, and the
// items (and arms) that go with those that never hold.
struct Decided {
  size_t constant = 0, deleted = 0;
};

Decided decided(const std::vector<Finding>& findings) {
  Decided d;
  for (const Finding& f : findings) {
    if (f.verdict != Finding::Verdict::Always && f.verdict != Finding::Verdict::Never) continue;
    ++d.constant;
    if (f.verdict == Finding::Verdict::Never && f.macro && *f.macro != Macro::Attr &&
        *f.macro != Macro::Cfg) {
      ++d.deleted;
    }
  }
  return d;
}

// One file as one crate reads it, for the bump: its gates when no
// rust-version is asked, else what each one asked decides of it.
struct BumpView {
  FileGates gates;
  std::vector<FileAudit> audits;
  Leaning leaning{};
  Preludes preludes{};
};

struct FileBump {
  std::optional<BumpView> view;  // none when the file was not read
  bool unreadable = false;
  std::string note;  // for stderr
};

// What the bump makes of each file, as read/package.h reads the package:
// the audit's decisions, under the file's own rust-version and then each
// of `keys`.
struct BumpWork {
  using Result = FileBump;
  using View = BumpView;
  const PackageFiles& files;
  const std::vector<std::string>& shown;
  const std::vector<uint32_t>* keys;  // none: the gates alone
  bool color;

  BumpView view_of(const std::string& rel, const Settings& settings, const Parsed& parsed,
                   const Uses& uses) const {
    BumpView v;
    if (!parsed.lexed) return v;
    if (!keys) {
      v.gates = gates_from(parsed.source, uses);
      return v;
    }
    std::vector<Settings> asked{settings};
    for (uint32_t key : *keys) {
      const Floor floor = floor_of(key);
      asked.push_back(Settings{floor, release_text(floor.minor, floor.patch), settings.crates});
    }
    for (const Settings& s : asked) {
      v.audits.emplace_back();
      v.audits.back().findings = audit_uses(rel, parsed.source, uses, s);
    }
    return v;
  }
  FileBump alone(size_t i, const std::string& module) const {
    const RustFile& f = files.files[i];
    const FileText t = read_or_say(f, shown[i], color);
    FileBump out;
    if (!t.text) {
      out.note = t.said;
      out.unreadable = t.failed;
      return out;
    }
    read_alone(*t.text, module, f.settings.crates, [&](Parsed& parsed, Alone& alone) {
      out = result(view_of(f.rel, f.settings, parsed, alone.uses), *t.text, i);
      out.view->leaning = std::move(alone.leaning);
      out.view->preludes = std::move(alone.preludes);
    });
    return out;
  }
  FileBump failed(size_t i, const std::exception& e) const {
    FileBump out;
    out.unreadable = true;
    out.note = headline("error", "could not read " + shown[i] + ": " + e.what(), color) + "\n";
    return out;
  }
  const BumpView* view(const FileBump& r) const { return r.view ? &*r.view : nullptr; }
  std::vector<BumpView> crate(const std::vector<CrateText>& texts,
                              const std::vector<std::string>& names) const {
    std::vector<BumpView> out(texts.size());
    read_crate(texts, names, [&](size_t k, Parsed& parsed, const Uses& uses) {
      out[k] = view_of(texts[k].rel, *texts[k].settings, parsed, uses);
    });
    return out;
  }
  BumpView agreed(std::vector<BumpView> views, const std::string& crates) const {
    BumpView out;
    std::vector<FileGates> gates;
    for (BumpView& v : views) gates.push_back(std::move(v.gates));
    out.gates = agreed_gates(std::move(gates), crates);
    for (size_t a = 0; !views.empty() && a < views[0].audits.size(); ++a) {
      std::vector<FileAudit> each;
      for (BumpView& v : views) each.push_back(std::move(v.audits[a]));
      out.audits.push_back(cli::agreed(std::move(each), crates));
    }
    return out;
  }
  FileBump result(BumpView view, const std::string& text, size_t i) const {
    FileBump out;
    if (!keys && !view.gates.notes.empty()) {
      const Lines lines(text);
      for (const GateNote& n : view.gates.notes) {
        out.note +=
            human("note", n.why + kLeftOutOfBump, shown[i], text, lines, n.at, color) + "\n";
      }
    }
    out.view = std::move(view);
    return out;
  }
};

// Without `--to`: for each release above the rust-version of each package
// at which a gate becomes constant, what it decides beyond today's.
Outcome candidates_report(const Context& context, const Options& o, bool json) {
  std::string error;
  const std::optional<Newest> newest = newest_known(context, o.up_to, &error);
  if (!newest) return failed(error);
  const bool color = context.color;
  const ReadFile read = safe_reader();
  const std::optional<Loaded> loaded =
      load(context.host, o.manifest_path, Selection{o.packages, o.has("workspace")}, "the bump", {},
           &error);
  if (!loaded) return failed(error);
  for (const std::string& note : loaded->skipped) put(stderr, headline("note", note, color));
  const std::vector<PackageFiles> all =
      package_files(*loaded, read_workspace(workspace_of(*loaded), read));
  bool unreadable = false;
  for (size_t k = 0; k < all.size(); ++k) {
    unreadable = !say_files(all[k], loaded->base, o.verbose, color) || unreadable;
    const Settings& today = loaded->settings[k];
    const std::string& name = loaded->packages[k].name;
    const std::vector<std::string> shown = shown_files(all[k], loaded->base);
    // The releases at which some selector of the package changes its answer.
    BumpWork gates_only{all[k], shown, nullptr, color};
    const std::vector<FileBump> first = read_package(all[k], name, shown, nullptr, gates_only);
    Starts starts;
    for (const FileBump& f : first) {
      put(stderr, f.note);
      unreadable = unreadable || f.unreadable;
      if (!f.view) continue;
      for (const MatrixGate& g : f.view->gates.gates) collect_starts(g.holds, starts);
    }
    std::vector<uint32_t> keys;
    for (uint32_t key : starts.keys) {
      if (key > key_of(today.floor) && (key >> 16) <= newest->minor) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Each file decided under today's rust-version and under each release.
    BumpWork deciding{all[k], shown, &keys, color};
    std::vector<std::vector<Decided>> of;
    for (const FileBump& f : read_package(all[k], name, shown, nullptr, deciding)) {
      of.emplace_back();
      if (!f.view) continue;
      for (const FileAudit& a : f.view->audits) of.back().push_back(decided(a.findings));
    }
    std::vector<Decided> total(keys.size() + 1);
    for (const std::vector<Decided>& d : of) {
      for (size_t c = 0; c < d.size(); ++c) {
        total[c].constant += d[c].constant;
        total[c].deleted += d[c].deleted;
      }
    }
    std::string out;
    size_t before = total[0].constant;
    for (size_t c = 0; c < keys.size(); ++c) {
      const Decided& d = total[c + 1];
      if (d.constant <= before) continue;
      before = d.constant;
      const Floor f = floor_of(keys[c]);
      const std::string rv = release_text(f.minor, f.patch);
      const size_t constant = d.constant - total[0].constant;
      const size_t deleted = d.deleted >= total[0].deleted ? d.deleted - total[0].deleted : 0;
      if (json) {
        out += "{\"package\":" + json::quote(name) + ",\"rust-version\":" + json::quote(rv) +
               ",\"constant\":" + std::to_string(constant) +
               ",\"deleted\":" + std::to_string(deleted) + "}\n";
      } else {
        out += "  " + rv + ": " + plural(constant, "gate", "gates") + " made constant, " +
               plural(deleted, "item", "items") + " deleted\n";
      }
    }
    if (!json) {
      out = "bump of `" + name + "` from rust-version " + today.rust_version +
            (out.empty() ? ": no release up to " +
                               release_text(newest->minor, latest_patch(newest->minor, *newest)) +
                               " makes another gate constant\n"
                         : ", counted from today's:\n" + out);
      out = printable(out);
    }
    put(stdout, out);
  }
  return Outcome{unreadable ? Outcome::Exit::Failed : Outcome::Exit::Yes};
}

// A file to edit, read once, and its edits.
struct Other {
  std::string package;
  Snapshot was;
  std::vector<Edit> edits;
};

std::optional<Snapshot> read_toml(const fs::path& path, std::string* error) {
  Read r = read_file(path);
  if (!r.file) *error = "could not read " + path.string() + ": " + r.error;
  return r.file;
}

// The clippy configuration that clippy reads for a package: the first
// `.clippy.toml` or `clippy.toml` from its folder up to the workspace's.
std::optional<fs::path> clippy_toml(const fs::path& root, const fs::path& workspace) {
  std::error_code ec;
  const fs::path top = canonical_or_same(workspace);
  for (fs::path dir = canonical_or_same(root);; dir = dir.parent_path()) {
    for (const char* name : {".clippy.toml", "clippy.toml"}) {
      if (fs::is_regular_file(dir / name, ec)) return dir / name;
    }
    if (dir == top || dir == dir.parent_path() || relative_to(dir, top).rfind("..", 0) == 0) {
      return std::nullopt;
    }
  }
}

// With `--to`: the raise, then the fix for it, its findings in `format`.
Outcome bump_to(const Context& context, const Options& o, MessageFormat format) {
  std::string error;
  const std::optional<Floor> to = parse_rust_version(*o.to);
  if (!to) return failed("`--to " + *o.to + "` is not of the form 1.Y or 1.Y.Z");
  const std::optional<Loaded> loaded =
      load(context.host, o.manifest_path, Selection{o.packages, o.has("workspace")}, "the bump", {},
           &error);
  if (!loaded) return failed(error);
  // As the fix closes its findings' output on every way out once the
  // package is loaded, so does the bump before it hands over to the fix.
  const auto refused = [&](const std::string& why) {
    Findings(format, context.host.tool_version(), workspace_of(*loaded).root.string())
        .finish(false);
    return failed(why);
  };
  for (const Settings& s : loaded->settings) {
    if (key_of(s.floor) > key_of(*to)) {
      return refused("`--to " + *o.to + "` would lower the rust-version " + s.rust_version +
                     ", and a bump never lowers it");
    }
  }
  // cargo refuses to build a package whose rust-version is newer than its
  // compiler, so the check after the raise would fail on every file.
  std::string unread;
  const std::optional<Version> compiler =
      probe(context.host, warned_compiler(context, std::nullopt), &unread);
  if (compiler && release_key(compiler->minor, compiler->patch) < key_of(*to) &&
      !o.has("broken-code") && !o.has("dry-run")) {
    return refused("cargo builds with " + version_text(*compiler) + ", older than `--to " + *o.to +
                   "`: it would refuse the package once raised, so the fix could not be checked; "
                   "bump with a compiler of " +
                   *o.to + " or newer (`cargo +stable toolgate bump`)");
  }
  std::map<fs::path, Other> others;
  auto raise = [&](const fs::path& path, const std::string& package, bool workspace,
                   bool clippy) -> std::optional<std::string> {
    auto found = others.find(path);
    if (found == others.end()) {
      const std::optional<Snapshot> was = read_toml(path, &error);
      if (!was) return error;
      found = others.emplace(path, Other{package, *was, {}}).first;
    }
    Other& other = found->second;
    const VersionAt at =
        clippy ? msrv_in(other.was.bytes) : rust_version_in(other.was.bytes, workspace);
    if (clippy && at.kind != VersionAt::Kind::Set) return std::nullopt;
    if (!clippy && at.kind == VersionAt::Kind::Inherited) return std::string("inherited");
    if (at.kind != VersionAt::Kind::Set) {
      return "could not find where " + path.string() + " sets the rust-version" +
             std::string(workspace ? " of `[workspace.package]`" : "") +
             " as a string: raise it by hand";
    }
    const std::optional<Floor> now = parse_rust_version(at.text);
    if (now && key_of(*now) >= key_of(*to)) return std::nullopt;
    for (const Edit& e : other.edits) {
      if (e.begin == at.value.begin) return std::nullopt;
    }
    other.edits.push_back(raise_to(at, *o.to, clippy ? "msrv" : "rust-version"));
    return std::nullopt;
  };
  const fs::path workspace_manifest = fs::path(loaded->workspace_root) / "Cargo.toml";
  std::vector<std::string> inheriting;
  for (const Package& p : loaded->packages) {
    std::optional<std::string> problem = raise(p.root / "Cargo.toml", p.name, false, false);
    if (problem && *problem == "inherited") {
      inheriting.push_back(p.name);
      problem = raise(workspace_manifest, p.name, true, false);
    }
    if (problem) return refused(*problem);
    if (const std::optional<fs::path> clippy = clippy_toml(p.root, loaded->workspace_root)) {
      if (const std::optional<std::string> e = raise(*clippy, p.name, false, true)) {
        return refused(*e);
      }
    }
  }
  // Members that inherit the rust-version raised, and that the bump does
  // not cover: their code is not fixed, only judged by it from now on.
  if (!inheriting.empty() && others.count(workspace_manifest)) {
    std::string missed;
    for (const Package& m : loaded->members) {
      const bool covered = std::any_of(loaded->packages.begin(), loaded->packages.end(),
                                       [&](const Package& p) { return p.name == m.name; });
      if (covered) continue;
      const Read r = read_file(m.root / "Cargo.toml");
      if (r.file && rust_version_in(r.file->bytes, false).kind == VersionAt::Kind::Inherited) {
        missed += (missed.empty() ? "`" : ", `") + m.name + "`";
      }
    }
    if (!missed.empty()) {
      put(stderr, headline("note",
                           "the workspace's rust-version is raised for " + missed +
                               " too, which inherit it and whose code this bump does not fix "
                               "(`--workspace` does)",
                           context.color));
    }
  }
  std::vector<OtherEdit> edits;
  for (auto& [path, other] : others) {
    if (other.edits.empty()) continue;
    std::sort(other.edits.begin(), other.edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    edits.push_back(OtherEdit{path, other.package, std::move(other.was), std::move(other.edits)});
  }
  Options fixing = o;
  fixing.rust_version = o.to;
  return fix_with(context, fixing, format, edits);
}

}  // namespace

Outcome bump(const Context& context, const Args& args) {
  std::string error;
  std::vector<std::string> allowed = kFixOptions;
  allowed.erase(std::remove(allowed.begin(), allowed.end(), "rust-version"), allowed.end());
  allowed.push_back("to");
  allowed.push_back("up-to");
  const std::optional<Options> o = options(args, "bump", allowed, fix_switches(), &error);
  if (!o) return failed(error);
  if (!o->positional.empty()) return failed("`bump` takes no argument `" + o->positional[0] + "`");
  const std::optional<MessageFormat> format = message_format(*o, &error);
  if (!format) return failed(error);
  if (o->to) return bump_to(context, *o, *format);
  // The candidates are no findings: text for people, or JSON of their own.
  if (*format != MessageFormat::Human && *format != MessageFormat::Json) {
    return failed("`bump` without `--to` prints `human` or `json`, not `" + *o->message_format +
                  "`");
  }
  return candidates_report(context, *o, *format == MessageFormat::Json);
}

}  // namespace cli
}  // namespace toolgate
