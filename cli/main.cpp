// `cargo toolgate`: the commands, their options and their output. The Rust
// entry point only lends the version probe and process spawning (host.h).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>  // getenv
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>  // _O_BINARY
#include <io.h>     // _setmode
#endif

#include "audit.h"
#include "diff.h"
#include "file.h"
#include "fix.h"
#include "gate.h"
#include "host.h"
#include "json.h"
#include "lexer.h"
#include "package.h"
#include "report.h"
#include "scan.h"
#include "space.h"
#include "vcs.h"
#include "versions.h"
#include "write.h"

namespace toolgate {
namespace cli {
namespace {

namespace fs = std::filesystem;
namespace lexer = native::lexer;

constexpr const char kUsage[] =
    "cargo toolgate: what toolgate's macros would do, without compiling anything\n"
    "\n"
    "Usage:\n"
    "    cargo toolgate eval SELECTOR [--rustc PATH | --version VERSION]\n"
    "    cargo toolgate version [--rustc PATH]\n"
    "    cargo toolgate audit [--manifest-path PATH] [--message-format human|json]\n"
    "    cargo toolgate fix [--manifest-path PATH] [--dry-run] [--allow-dirty] [--allow-staged]\n"
    "                       [--allow-no-vcs] [--broken-code] [--message-format human|json]\n"
    "\n"
    "eval      prints `true` or `false` (exit 0 or 1): what `toolgate::cfg!(SELECTOR)` is on\n"
    "          the compiler cargo would use (RUSTC), on the one at PATH, or on VERSION as rustc\n"
    "          writes it: 1.69.0, 1.96.0-beta.3, 1.97.0-nightly (2026-05-20), 1.98.0-dev\n"
    "version   prints the version toolgate reads for that compiler, and where each part of it\n"
    "          came from\n"
    "audit     finds the gates of a package that its rust-version has made constant or can\n"
    "          make smaller, and the malformed ones (exit 1 when there is any, 0 when none)\n"
    "fix       applies what the audit finds: removes the gates that always hold and the items\n"
    "          under those that never hold, writes `attr`'s attributes and `const` out, turns\n"
    "          `cfg!` into `true` or `false`, simplifies what is decided in part, and drops the\n"
    "          imports that are left unused; then checks that the package still builds, and\n"
    "          puts every file back if it does not (exit 1 then, or when a file could not be\n"
    "          written). --dry-run prints the edits as a diff and changes nothing\n"
    "\n"
    "Exit code 2: the command could not run.\n";

void put(FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

int fail(const std::string& message) {
  put(stderr, "error: " + printable(message) + "\n");
  return 2;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class Tool {
 public:
  explicit Tool(const ToolgateHost& host) : host_(host) {}

  int main(std::vector<std::string> args) {
    // cargo runs `cargo-toolgate toolgate …`; people may run it without.
    if (!args.empty() && args[0] == "toolgate") args.erase(args.begin());
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
      put(args.empty() ? stderr : stdout, kUsage);
      return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "eval") return eval(args);
    if (command == "version") return version(args);
    if (command == "audit") return audit(args);
    if (command == "fix") return fix(args);
    return fail("no command `" + command + "`: it is one of `eval`, `version`, `audit`, `fix`\n\n" +
                kUsage);
  }

 private:
  struct Options {
    std::vector<std::string> positional;
    std::optional<std::string> rustc, version, manifest_path, message_format;
    std::vector<std::string> switches;  // given, of those that take no value
    bool has(const char* name) const {
      return std::find(switches.begin(), switches.end(), name) != switches.end();
    }
  };

  // `--name VALUE` and `--name=VALUE`; `--` ends the options.
  std::optional<Options> options(const std::vector<std::string>& args,
                                 const std::vector<std::string>& allowed,
                                 const std::vector<std::string>& switches = {}) {
    Options out;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--") {
        out.positional.insert(out.positional.end(), args.begin() + i + 1, args.end());
        break;
      }
      if (a.rfind("--", 0) != 0 || a.size() == 2) {
        out.positional.push_back(a);
        continue;
      }
      const size_t eq = a.find('=');
      const std::string name = a.substr(2, eq == std::string::npos ? eq : eq - 2);
      if (std::find(switches.begin(), switches.end(), name) != switches.end()) {
        if (eq != std::string::npos) {
          fail("`--" + name + "` takes no value");
          return std::nullopt;
        }
        out.switches.push_back(name);
        continue;
      }
      if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
        fail("unknown option `--" + name + "`\n\n" + kUsage);
        return std::nullopt;
      }
      std::string value;
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        fail("`--" + name + "` needs a value");
        return std::nullopt;
      }
      if (name == "rustc") out.rustc = value;
      if (name == "version") out.version = value;
      if (name == "manifest-path") out.manifest_path = value;
      if (name == "message-format") out.message_format = value;
    }
    return out;
  }

  // Where the probe read a version (host.h).
  struct VersionSource {
    std::string command, release, manifest;
    uint32_t dated = 0;
    Date commit{};
  };

  std::optional<Version> probe(const std::string& rustc, std::string* error,
                               VersionSource* source = nullptr) {
    ToolgateVersion v{};
    ToolgateSource s{};
    ToolgateBytes message{nullptr, 0};
    if (!host_.probe(host_.ctx, ToolgateBytes{rustc.data(), rustc.size()}, &v, &s, &message)) {
      *error = std::string(message.ptr, message.len);
      return std::nullopt;
    }
    if (source) {
      *source = VersionSource{std::string(s.command.ptr, s.command.len),
                              std::string(s.release.ptr, s.release.len),
                              std::string(s.manifest.ptr, s.manifest.len), s.dated,
                              Date{s.commit_year, s.commit_month, s.commit_day}};
    }
    return Version{channel_of(v.channel, Date{v.year, v.month, v.day}), v.minor, v.patch};
  }

  struct Ran {
    bool started;
    int code;
    std::string out, err;
  };

  Ran run(const std::vector<std::string>& argv) {
    std::vector<ToolgateBytes> words;
    for (const std::string& w : argv) words.push_back(ToolgateBytes{w.data(), w.size()});
    int code = -1;
    ToolgateBytes out{nullptr, 0}, err{nullptr, 0};
    const int started = host_.run(host_.ctx, words.data(), words.size(), &code, &out, &err);
    return Ran{started != 0, code, std::string(out.ptr, out.len), std::string(err.ptr, err.len)};
  }

  int eval(const std::vector<std::string>& args) {
    const std::optional<Options> o = options(args, {"rustc", "version"});
    if (!o) return 2;
    if (o->positional.empty()) return fail("`eval` needs a selector, such as `since(1.70)`");
    if (o->rustc && o->version) return fail("give `--rustc` or `--version`, not both");
    std::string selector;
    for (const std::string& p : o->positional) selector += (selector.empty() ? "" : " ") + p;

    std::optional<Version> version;
    std::string error;
    if (o->version) {
      version = parse_version(*o->version, &error);
    } else {
      version = probe(o->rustc.value_or(""), &error);
    }
    if (!version) return fail(error);

    Source source{selector, {}, {}};
    const Lines lines(selector);
    lexer::Lexed lexed = lexer::lex(selector);
    if (!lexed.errors.empty()) {
      const lexer::Token& e = lexed.errors[0];
      put(stderr, human("error", lexer::message(e, selector), "<selector>", selector, lines,
                        Bytes{e.start, e.end()}));
      return 2;
    }
    source.tokens = std::move(lexed.tokens);
    const std::vector<DelimiterError> unbalanced = match_groups(source, "the selector");
    if (!unbalanced.empty()) {
      const uint32_t at = unbalanced[0].offset;
      put(stderr,
          human("error", unbalanced[0].message, "<selector>", selector, lines, Bytes{at, at + 1}));
      return 2;
    }
    Arena arena;
    const proc_macro::TokenStream stream =
        to_stream(arena, source, 0, static_cast<uint32_t>(source.tokens.size()));
    const Reading reading = read(arena, Macro::Cfg, stream);
    if (!reading.ok || arena.failed()) {
      const Bytes whole{0, static_cast<uint32_t>(selector.size())};
      const Bytes begin = bytes_of(source, reading.error.begin, whole);
      const Bytes end = bytes_of(source, reading.error.end, whole);
      put(stderr, human("error", message_of(reading, arena), "<selector>", selector, lines,
                        Bytes{begin.begin, std::max(begin.end, end.end)}));
      return 2;
    }
    const bool holds = reading.selector.eval(*version);
    put(stdout, holds ? "true\n" : "false\n");
    return holds ? 0 : 1;
  }

  int version(const std::vector<std::string>& args) {
    const std::optional<Options> o = options(args, {"rustc"});
    if (!o) return 2;
    if (!o->positional.empty()) return fail("`version` takes no argument but `--rustc PATH`");
    std::string error;
    VersionSource from;
    const std::optional<Version> v = probe(o->rustc.value_or(""), &error, &from);
    if (!v) return fail(error);

    std::string out = version_text(*v) + "\n";
    out += "    compiler: " + from.command + "\n";
    out += "    release:  " + from.release + ", from its `release:` line\n";
    if (v->channel.kind == Channel::Kind::Nightly) {
      const std::string date = date_text(v->channel.date);
      if (from.dated == 1) {
        out += "    date:     " + date + ", from the toolchain's manifest " + from.manifest + "\n";
      } else {
        out += "    date:     " + date + ", its commit-date " + date_text(from.commit) +
               " plus one day: rustup publishes a nightly the day after its last commit";
        out += !from.manifest.empty()
                   ? " (the manifest under its sysroot does not date this compiler)\n"
                   : " (no toolchain manifest under its sysroot)\n";
      }
    }
    put(stdout, printable(out));
    return 0;
  }

  // The package or workspace that a command covers, as cargo describes it,
  // with the settings of each package.
  struct Loaded {
    fs::path manifest;
    std::vector<Package> packages;
    std::vector<Settings> settings;
    fs::path base;  // the folder of the manifest, which paths are shown from
  };

  std::optional<Loaded> load(const Options& o, const std::string& who) {
    Loaded out;
    std::error_code ec;
    fs::path& manifest = out.manifest;
    if (o.manifest_path) {
      manifest = fs::absolute(*o.manifest_path, ec);
      if (!fs::is_regular_file(manifest, ec)) {
        fail("the manifest-path `" + *o.manifest_path + "` is no file");
        return std::nullopt;
      }
    } else {
      const fs::path cwd = fs::current_path(ec);
      for (fs::path dir = cwd; !dir.empty(); dir = dir.parent_path()) {
        if (fs::is_regular_file(dir / "Cargo.toml", ec)) {
          manifest = dir / "Cargo.toml";
          break;
        }
        if (dir == dir.parent_path()) break;
      }
      if (manifest.empty()) {
        fail("could not find `Cargo.toml` in `" + cwd.string() + "` or any parent directory");
        return std::nullopt;
      }
    }

    const std::string cargo = cargo_command();
    const Ran meta = run({cargo, "metadata", "--format-version", "1", "--no-deps", "--offline",
                          "--manifest-path", manifest.string()});
    if (!meta.started) {
      fail("could not run `" + cargo + " metadata`: " + meta.err);
      return std::nullopt;
    }
    if (meta.code != 0) {
      fail("`cargo metadata` could not read " + manifest.string() + ":\n" + meta.err);
      return std::nullopt;
    }
    std::string error;
    const std::unique_ptr<json::Value> doc = json::parse(meta.out, &error);
    if (!doc) {
      fail("`cargo metadata` printed no JSON that could be read: " + error);
      return std::nullopt;
    }
    out.packages = packages_of(*doc, manifest, &error);
    if (out.packages.empty()) {
      fail(error);
      return std::nullopt;
    }
    for (const Package& p : out.packages) {
      if (!p.rust_version) {
        fail("package `" + p.name + "` sets no `rust-version`, and " + who +
             " needs one: it is the oldest compiler the package supports. Set it in " +
             (p.root / "Cargo.toml").string() +
             ", for instance:\n\n    [package]\n    rust-version = \"1.70\"\n\nor "
             "inherit the workspace's with `rust-version.workspace = true`");
        return std::nullopt;
      }
      const std::optional<Floor> floor = parse_rust_version(*p.rust_version);
      if (!floor) {
        fail("package `" + p.name + "` has rust-version `" + *p.rust_version +
             "`, which is not of the form 1.Y or 1.Y.Z");
        return std::nullopt;
      }
      out.settings.push_back(Settings{*floor, *p.rust_version, p.crates});
    }
    std::error_code base_ec;
    out.base = fs::weakly_canonical(manifest.parent_path(), base_ec);
    if (base_ec) out.base = manifest.parent_path();
    return out;
  }

  static std::string cargo_command() { return !env("CARGO").empty() ? env("CARGO") : "cargo"; }

  struct FileResult {
    std::string rendered;
    size_t always = 0, never = 0, errors = 0, simpler = 0;
    uint32_t gates = 0, unresolved = 0;
    bool unreadable = false;
    bool left_out = false;  // not a regular file, once opened
  };

  // `rel` is relative to the package's root, as JSON has it; `shown`, for
  // people, to the folder audited, which tells a workspace's members apart.
  static FileResult audit_file(const fs::path& path, const std::string& rel,
                               const std::string& shown, const std::string& package,
                               const Settings& settings, bool json) {
    FileResult r;
    thread_local std::string text;  // reused, as audit_text reuses its own
    const FileRead read = read_regular_file(path, lexer::kMaxInput, text);
    if (read.status == FileRead::Status::NotRegular) {
      r.left_out = true;
      r.rendered = "note: " + printable("left out " + path.string() + ": " + read.why) + "\n";
      return r;
    }
    if (read.status == FileRead::Status::Failed) {
      r.unreadable = true;
      r.rendered = "error: could not read " + printable(shown) + ": " + read.why + "\n\n";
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
                        : human("error", f.message, shown, "", none, f.at) + "\n";
      return r;
    }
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
        r.rendered += human(level, f.message, shown, text, lines, f.at) + "\n";
      }
    }
    return r;
  }

  int audit(const std::vector<std::string>& args) {
    const std::optional<Options> o = options(args, {"manifest-path", "message-format"});
    if (!o) return 2;
    if (!o->positional.empty()) return fail("`audit` takes no argument `" + o->positional[0] + "`");
    const std::string format = o->message_format.value_or("human");
    if (format != "human" && format != "json") {
      return fail("`--message-format` is `human` or `json`, not `" + format + "`");
    }
    const bool json = format == "json";

    const std::optional<Loaded> loaded = load(*o, "the audit");
    if (!loaded) return 2;
    const std::vector<Package>& packages = loaded->packages;
    const std::vector<Settings>& settings = loaded->settings;
    const fs::path& base = loaded->base;
    bool unreadable = false;
    bool found = false;
    for (size_t k = 0; k < packages.size(); ++k) {
      const Files files = rust_files(packages[k]);
      for (const std::string& note : files.notes) put(stderr, "note: " + printable(note) + "\n");
      const std::string prefix = relative_to(files.root, base);
      std::vector<std::string> rels, shown;
      for (const fs::path& f : files.files) {
        rels.push_back(relative_to(f, files.root));
        shown.push_back(prefix.empty() || prefix == "." ? rels.back() : prefix + "/" + rels.back());
      }
      std::vector<FileResult> results(files.files.size());
      std::atomic<size_t> next{0};
      auto work = [&] {
        for (size_t i; (i = next++) < files.files.size();) {
          try {
            results[i] =
                audit_file(files.files[i], rels[i], shown[i], packages[k].name, settings[k], json);
          } catch (const std::exception& e) {
            results[i].unreadable = true;
            results[i].rendered =
                "error: could not audit " + printable(shown[i]) + ": " + e.what() + "\n\n";
          }
        }
      };
      const size_t cores = std::max(1u, std::thread::hardware_concurrency());
      const size_t count = std::min<size_t>({cores, 16, files.files.size() / 8 + 1});
      std::vector<std::thread> threads;
      for (size_t t = 1; t < count; ++t) threads.emplace_back(work);
      work();
      for (std::thread& t : threads) t.join();

      size_t always = 0, never = 0, errors = 0, simpler = 0, gates = 0, unresolved = 0,
             left_out = 0;
      for (const FileResult& r : results) {
        put(r.unreadable || r.left_out ? stderr : stdout, r.rendered);
        left_out += r.left_out;
        always += r.always;
        never += r.never;
        errors += r.errors;
        simpler += r.simpler;
        gates += r.gates;
        unresolved += r.unresolved;
        unreadable = unreadable || r.unreadable;
      }
      found = found || always + never + errors + simpler > 0;
      if (json) continue;
      const size_t audited = files.files.size() - left_out;
      std::string summary = "audit of `" + packages[k].name + "` (rust-version " +
                            settings[k].rust_version + "): " + std::to_string(gates) +
                            (gates == 1 ? " gate" : " gates") + " in " + std::to_string(audited) +
                            (audited == 1 ? " file" : " files") + ": ";
      if (always + never + errors + simpler == 0) {
        summary += "none made constant";
      } else {
        summary += std::to_string(always) + " always " + (always == 1 ? "holds" : "hold") + ", " +
                   std::to_string(never) + " never " + (never == 1 ? "holds" : "hold") + ", " +
                   (simpler ? std::to_string(simpler) + " can be simplified, " : "") +
                   std::to_string(errors) + (errors == 1 ? " error" : " errors");
      }
      if (unresolved == 1) {
        summary += "; 1 left undecided, its selector coming from a `macro_rules!` argument";
      } else if (unresolved) {
        summary += "; " + std::to_string(unresolved) +
                   " left undecided, their selectors coming from `macro_rules!` arguments";
      }
      put(stdout, printable(summary) + "\n");
    }
    if (unreadable) return 2;
    return found ? 1 : 0;
  }

  // A file the fix would edit: where it is, as read, and as it would be.
  struct Planned {
    fs::path path;
    std::string shown;  // for people, from the folder of the manifest
    std::string rel;    // for JSON, from the package's root
    size_t package;
    Snapshot was;
    FileFix fix;
    std::string fixed;
    bool written = false;
    bool failed = false;  // could not be written
  };

  struct Check {
    bool ok;
    std::string output;
  };

  Check cargo_check(const fs::path& manifest) {
    const std::string cargo = cargo_command();
    const Ran ran = run({cargo, "check", "--all-targets", "--color", "never", "--manifest-path",
                         manifest.string()});
    if (!ran.started) return Check{false, ran.err};
    return Check{ran.code == 0, ran.err};
  }

  static std::string plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  }

  static std::string edit_json(const Planned& p, const std::string& package, const Edit& e,
                               const Lines& lines) {
    const Lines::Place begin = lines.place(e.begin);
    const Lines::Place end = lines.place(e.end);
    std::string out = "{\"package\":" + json::quote(package);
    out += ",\"file\":" + json::quote(p.rel);
    out += ",\"line\":" + std::to_string(begin.line);
    out += ",\"column\":" + std::to_string(begin.column);
    out += ",\"end_line\":" + std::to_string(end.line);
    out += ",\"end_column\":" + std::to_string(end.column);
    out += ",\"verdict\":" + json::quote(e.verdict);
    out += ",\"replaced\":" + json::quote(p.was.bytes.substr(e.begin, e.end - e.begin));
    out += ",\"replacement\":" + json::quote(e.replacement) + "}";
    return out;
  }

  int fix(const std::vector<std::string>& args) {
    const std::optional<Options> o =
        options(args, {"manifest-path", "message-format"},
                {"dry-run", "allow-dirty", "allow-staged", "allow-no-vcs", "broken-code"});
    if (!o) return 2;
    if (!o->positional.empty()) return fail("`fix` takes no argument `" + o->positional[0] + "`");
    const std::string format = o->message_format.value_or("human");
    if (format != "human" && format != "json") {
      return fail("`--message-format` is `human` or `json`, not `" + format + "`");
    }
    const bool json = format == "json";
    const bool dry_run = o->has("dry-run");
    const std::optional<Loaded> loaded = load(*o, "the fix");
    if (!loaded) return 2;

    // Read and plan every file first: nothing is written until every
    // check has passed.
    std::vector<Planned> planned;
    std::set<fs::path> seen;
    std::vector<bool> still_used(loaded->packages.size(), false);
    std::vector<size_t> left_count(loaded->packages.size(), 0);
    std::vector<bool> left_out(loaded->packages.size(), false);
    bool failed = false;
    for (size_t k = 0; k < loaded->packages.size(); ++k) {
      const Files files = rust_files(loaded->packages[k]);
      for (const std::string& note : files.notes) put(stderr, "note: " + printable(note) + "\n");
      left_out[k] = !files.notes.empty();
      const std::string prefix = relative_to(files.root, loaded->base);
      for (const fs::path& f : files.files) {
        // A file that several targets or members include is fixed once.
        if (!seen.insert(f).second) continue;
        const std::string rel = relative_to(f, files.root);
        const std::string shown = prefix.empty() || prefix == "." ? rel : prefix + "/" + rel;
        Read r = read_file(f);
        if (!r.file) {
          put(stderr, "error: could not read " + printable(shown) + ": " + r.error +
                          "; it was left as it is\n");
          failed = true;
          continue;
        }
        Planned p{f, shown, rel, k, std::move(*r.file), {}, {}};
        p.fix = fix_text(rel, p.was.bytes, loaded->settings[k]);
        still_used[k] = still_used[k] || p.fix.uses_toolgate;
        if (p.fix.refused) {
          put(stderr, "warning: left " + printable(shown) + " as it is: " + *p.fix.refused + "\n");
          failed = failed || p.fix.refused->find("overlap") != std::string::npos;
          continue;
        }
        const Lines lines(p.was.bytes);
        for (const Left& l : p.fix.left) {
          ++left_count[k];
          if (!json) {
            put(stderr,
                human("note", "left as it is: " + l.why, shown, p.was.bytes, lines, l.at) + "\n");
          }
        }
        if (p.fix.edits.empty()) continue;
        p.fixed = apply_edits(p.was.bytes, p.fix.edits);
        if (test_fault("edit")) {
          // An edit gone wrong, for the check that must catch it.
          p.fix.edits[0].replacement += " )";
          p.fixed = apply_edits(p.was.bytes, p.fix.edits);
        }
        planned.push_back(std::move(p));
      }
    }

    auto summary = [&](const char* done) {
      for (size_t k = 0; k < loaded->packages.size(); ++k) {
        size_t edits = 0, files = 0;
        std::string not_fixed;
        for (const Planned& p : planned) {
          if (p.package != k) continue;
          if (p.failed) not_fixed += (not_fixed.empty() ? "" : ", ") + p.shown;
          if (!dry_run && !p.written) continue;
          edits += p.fix.edits.size();
          ++files;
        }
        std::string line = "fix of `" + loaded->packages[k].name + "` (rust-version " +
                           loaded->settings[k].rust_version + "): ";
        line += edits == 0 ? std::string(not_fixed.empty() ? "nothing to fix" : "nothing fixed")
                           : plural(edits, "edit", "edits") + " in " +
                                 plural(files, "file", "files") + done;
        if (!not_fixed.empty()) line += "; not fixed: " + not_fixed;
        if (left_count[k]) line += "; " + plural(left_count[k], "gate", "gates") + " left as is";
        put(stderr, printable(line) + "\n");
        if (!still_used[k] && edits > 0 && not_fixed.empty() && !left_out[k]) {
          put(stderr, "note: no gate is left in `" + printable(loaded->packages[k].name) +
                          "`: the dependency on toolgate can go (`cargo remove toolgate`)\n");
        }
      }
    };
    auto report = [&](const Planned& p) {
      if (json) {
        const Lines lines(p.was.bytes);
        for (const Edit& e : p.fix.edits) {
          put(stdout, edit_json(p, loaded->packages[p.package].name, e, lines) + "\n");
        }
      } else if (dry_run) {
        put(stdout, unified_diff(p.shown, p.was.bytes, p.fix.edits));
      }
    };

    if (dry_run || planned.empty()) {
      for (const Planned& p : planned) report(p);
      summary(dry_run ? " (dry run: nothing was written)" : "");
      return failed ? 1 : 0;
    }

    // cargo fix's protections: the work a fix could not give back.
    if (!o->has("allow-no-vcs")) {
      const Ran top = run({"git", "-C", loaded->base.string(), "rev-parse", "--show-toplevel"});
      if (!top.started || top.code != 0) {
        return fail(
            "no VCS found for this package and `cargo toolgate fix` can potentially perform "
            "destructive changes; if you'd like to suppress this error pass `--allow-no-vcs`");
      }
      std::string root = top.out;
      while (!root.empty() && (root.back() == '\n' || root.back() == '\r')) root.pop_back();
      std::error_code ec;
      fs::path top_dir = fs::weakly_canonical(root, ec);
      if (ec) top_dir = root;
      std::vector<std::string> status{"git",
                                      "-C",
                                      top_dir.string(),
                                      "status",
                                      "--porcelain=v1",
                                      "-z",
                                      "--untracked-files=all",
                                      "--ignored=matching",
                                      "--"};
      for (const Planned& p : planned) status.push_back(p.path.string());
      const Ran st = run(status);
      if (!st.started || st.code != 0) {
        return fail("could not read the state of the files to fix from `git status`: " + st.err);
      }
      const std::map<std::string, FileState> states = parse_status(st.out);
      std::vector<std::pair<std::string, FileState>> files;
      for (const Planned& p : planned) {
        const auto found = states.find(relative_to(p.path, top_dir));
        files.emplace_back(p.shown, found == states.end() ? FileState::Clean : found->second);
      }
      if (const std::optional<std::string> no =
              refusal(files, Allowed{o->has("allow-dirty"), o->has("allow-staged")})) {
        return fail(*no);
      }
    }

    const Check before = cargo_check(loaded->manifest);
    std::vector<Planned*> written;
    for (Planned& p : planned) {
      if (const std::optional<std::string> error = replace_file(p.path, p.was, p.fixed)) {
        put(stderr, "error: could not fix " + printable(p.shown) + ": " + *error +
                        "; it was left as it is\n");
        failed = true;
        p.failed = true;
        continue;
      }
      p.written = true;
      written.push_back(&p);
      report(p);
      if (!json) {
        put(stderr, "       Fixed " + printable(p.shown) + " (" +
                        plural(p.fix.edits.size(), "fix", "fixes") + ")\n");
      }
    }
    if (written.empty()) {
      summary("");
      return 1;
    }
    if (!before.ok) {
      put(stderr,
          "warning: the package did not build before the fix (`cargo check --all-targets` "
          "failed), so the fix could not be checked\n");
    } else {
      const Check after = cargo_check(loaded->manifest);
      if (!after.ok) {
        put(stderr, printable(after.output));
        if (o->has("broken-code")) {
          put(stderr,
              "error: the package built before the fix and fails to build after it; the edits "
              "are kept, as `--broken-code` asks\n");
          summary("");
          return 1;
        }
        std::string kept;
        for (Planned* p : written) {
          const Read now = read_file(p->path);
          std::optional<std::string> error;
          if (!now.file) {
            error = now.error;
          } else if (now.file->bytes != p->fixed) {
            error = std::string("it changed on disk since it was fixed");
          } else {
            error = replace_file(p->path, *now.file, p->was.bytes);
          }
          if (error) kept += "\n  * " + p->shown + ": " + *error;
          p->written = false;
        }
        put(stderr,
            "error: the package built before the fix and fails to build after it, which is a "
            "fault of cargo-toolgate: " +
                std::string(kept.empty() ? "every file it wrote was put back as it was"
                                         : "these files could not be put back:" + printable(kept)) +
                "\n");
        return 1;
      }
    }
    summary("");
    return failed ? 1 : 0;
  }

  const ToolgateHost& host_;
};

}  // namespace
}  // namespace cli
}  // namespace toolgate

extern "C" int toolgate_cli_main(const ToolgateHost* host, const ToolgateBytes* argv, size_t argc) {
#ifdef _WIN32
  // Bytes out as they are, as Rust writes its own: in text mode the C library
  // would end every line CRLF, and a CRLF line CR CR LF in a diff for git.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  // Nothing may unwind into the Rust caller.
  try {
    std::vector<std::string> args;
    for (size_t i = 0; i < argc; ++i) args.emplace_back(argv[i].ptr, argv[i].len);
    const int code = toolgate::cli::Tool(*host).main(args);
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: internal error in cargo-toolgate: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "error: internal error in cargo-toolgate\n");
  }
  std::fflush(stdout);
  return 2;
}
