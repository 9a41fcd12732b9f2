// `cargo toolgate`: the commands, their options and their output. The Rust
// entry point only lends the version probe and process spawning (host.h).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>  // getenv
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>  // istreambuf_iterator
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>  // _O_BINARY
#include <io.h>     // _isatty, _setmode
#else
#include <unistd.h>  // isatty
#endif
#ifdef __linux__
#include <sched.h>  // sched_getaffinity
#endif
#ifdef __GLIBC__
#include <malloc.h>  // mallopt
#endif

#include "cargo/config.h"
#include "cargo/json.h"
#include "cargo/package.h"
#include "decide/audit.h"
#include "decide/space.h"
#include "decide/versions.h"
#include "edit/fix.h"
#include "host.h"
#include "lexer.h"
#include "out/diff.h"
#include "out/json.h"
#include "out/report.h"
#include "read/file.h"
#include "read/gate.h"
#include "read/scan.h"
#include "write/vcs.h"
#include "write/write.h"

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
    "    cargo toolgate audit [--manifest-path PATH] [-p NAME… | --workspace]\n"
    "                         [--message-format human|json]\n"
    "    cargo toolgate fix [--manifest-path PATH] [-p NAME… | --workspace] [--dry-run]\n"
    "                       [--allow-dirty] [--allow-staged] [--allow-no-vcs] [--broken-code]\n"
    "                       [--message-format human|json]\n"
    "    cargo toolgate COMMAND --help\n"
    "    cargo toolgate --version\n"
    "\n"
    "eval      prints `true` or `false` (exit 0 or 1): what `toolgate::cfg!(SELECTOR)` is on\n"
    "          the compiler cargo would use, on the one at PATH, or on VERSION\n"
    "version   prints the version toolgate reads for that compiler, and where each part of it\n"
    "          came from\n"
    "audit     finds the gates of a package that its rust-version has made constant or can\n"
    "          make smaller, and the malformed ones (exit 1 when there is any, 0 when none)\n"
    "fix       applies what the audit finds, checks that the package still builds, and puts\n"
    "          every file back if it does not\n"
    "\n"
    "Every command takes --color auto|always|never (else CARGO_TERM_COLOR; auto colours what\n"
    "goes to a terminal, unless NO_COLOR is set). Human diagnostics go to stderr, JSON and\n"
    "answers to stdout. Exit code 2: the command could not run.\n";

// Where eval and version find the compiler when no `--rustc` names one.
#define TOOLGATE_COMPILER_TEXT                                                                 \
  "The compiler is the one cargo would build with, found as cargo finds it: RUSTC, else\n"     \
  "CARGO_BUILD_RUSTC, else `build.rustc` in the `.cargo/config.toml` files from the current\n" \
  "folder up and then cargo's home (CARGO_HOME, else ~/.cargo), else `rustc` on PATH; with\n"  \
  "RUSTC_WRAPPER / CARGO_BUILD_RUSTC_WRAPPER / `build.rustc-wrapper` and the workspace\n"      \
  "wrapper likewise (a variable set to nothing turns a wrapper off).\n"

constexpr const char kEvalHelp[] =
    "cargo toolgate eval: what `toolgate::cfg!(SELECTOR)` is on a compiler\n"
    "\n"
    "Usage: cargo toolgate eval SELECTOR [--rustc PATH | --version VERSION] [--color WHEN]\n"
    "\n"
    "Prints `true` (exit 0) or `false` (exit 1); exit 2 when the selector is malformed or\n"
    "the compiler's version cannot be read.\n"
    "\n"
    "Options:\n"
    "    --rustc PATH       the compiler to ask, in place of rustc (its wrappers still apply)\n"
    "    --version VERSION  no compiler: the version as rustc writes it (1.69.0, 1.96.0-beta.3,\n"
    "                       1.97.0-nightly (2026-05-20), 1.98.0-dev), what `rustc -V` prints\n"
    "                       (rustc 1.70.0 (90c541806 2023-05-31)), or a bare 1.70\n"
    "    --color WHEN       auto, always or never\n"
    "\n" TOOLGATE_COMPILER_TEXT;

constexpr const char kVersionHelp[] =
    "cargo toolgate version: the version toolgate reads for a compiler\n"
    "\n"
    "Usage: cargo toolgate version [--rustc PATH] [--color WHEN]\n"
    "\n"
    "Prints the version, the command that printed it, where that compiler and its wrappers\n"
    "were named, and what dated a nightly.\n"
    "\n"
    "Options:\n"
    "    --rustc PATH   the compiler to ask, in place of rustc (its wrappers still apply)\n"
    "    --color WHEN   auto, always or never\n"
    "\n" TOOLGATE_COMPILER_TEXT;

// What audit and fix cover, as cargo's own commands choose packages.
#define TOOLGATE_PACKAGES_TEXT                                                                 \
  "    --manifest-path PATH     the Cargo.toml of the package or workspace (else the\n"        \
  "                             nearest one from the current folder up)\n"                     \
  "    -p, --package NAME       only that member of the workspace; may be repeated\n"          \
  "    --workspace              every member of the workspace\n"                               \
  "    --message-format FORMAT  human (diagnostics on stderr, as rustc prints them) or json\n" \
  "                             (one object a line on stdout)\n"                               \
  "    --color WHEN             auto, always or never\n"                                       \
  "\n"                                                                                         \
  "With neither -p nor --workspace, the package of the manifest is covered; at the root\n"     \
  "of a virtual workspace (a manifest with no [package]), every member is, as with\n"          \
  "--workspace. Each package is judged against its own rust-version.\n"

constexpr const char kAuditHelp[] =
    "cargo toolgate audit: the gates that a package's rust-version has made constant\n"
    "\n"
    "Usage: cargo toolgate audit [OPTIONS]\n"
    "\n"
    "Reports each gate that always holds or never holds for every compiler from the\n"
    "rust-version on, each that can be made smaller (`simplify`), and each malformed one.\n"
    "Exit 1 when there is any, 0 when none, 2 when the audit could not run.\n"
    "\n"
    "Options:\n" TOOLGATE_PACKAGES_TEXT;

constexpr const char kFixHelp[] =
    "cargo toolgate fix: apply what the audit finds\n"
    "\n"
    "Usage: cargo toolgate fix [OPTIONS]\n"
    "\n"
    "Removes the gates that always hold and the items under those that never hold, writes\n"
    "`attr`'s attributes and `const` out, turns `cfg!` into `true` or `false`, simplifies\n"
    "what is decided in part, and drops the imports that are left unused. Then runs\n"
    "`cargo check --all-targets` and puts every file back if the package built before and\n"
    "fails after. Exit 0 when it ran, 1 when the edits were reverted or a file could not be\n"
    "written, 2 when it could not run.\n"
    "\n"
    "Options:\n"
    "    --dry-run                print the edits as a unified diff (for `git apply`) and\n"
    "                             change nothing\n"
    "    --allow-no-vcs           fix a package that is not under version control\n"
    "    --allow-dirty            fix files that have uncommitted changes\n"
    "    --allow-staged           fix files that have staged changes\n"
    "    --broken-code            keep the edits even when the package fails to build after\n"
    "                             them\n" TOOLGATE_PACKAGES_TEXT;

void put(FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// `--color` of the arguments (before `--`), else CARGO_TERM_COLOR, as cargo
// takes them; `error` is set for a value that is none of the three.
bool color_wanted(const std::vector<std::string>& args, std::string* error) {
  std::string when = env("CARGO_TERM_COLOR");
  std::string from = "CARGO_TERM_COLOR";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == "--color" && i + 1 < args.size()) {
      when = args[++i];
      from = "--color";
    } else if (args[i].rfind("--color=", 0) == 0) {
      when = args[i].substr(8);
      from = "--color";
    }
  }
  if (when == "always") return true;
  if (when == "never") return false;
  if (!when.empty() && when != "auto") {
    *error = "`" + from + "` is `auto`, `always` or `never`, not `" + when + "`";
    return false;
  }
  const char* term = std::getenv("TERM");
  return stderr_is_terminal() && env("NO_COLOR").empty() && !(term && std::string(term) == "dumb");
}

class Tool {
 public:
  explicit Tool(const ToolgateHost& host) : host_(host) {}

  int main(std::vector<std::string> args) {
    // cargo runs `cargo-toolgate toolgate …`; people may run it without.
    if (!args.empty() && args[0] == "toolgate") args.erase(args.begin());
    std::string error;
    color_ = color_wanted(args, &error);
    if (!error.empty()) return fail(error);
    if (args.empty()) {
      put(stderr, kUsage);
      return 2;
    }
    if (args[0] == "--version" || args[0] == "-V") {
      put(stdout,
          "cargo-toolgate " + std::string(host_.tool_version.ptr, host_.tool_version.len) + "\n");
      return 0;
    }
    if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
      if (args.size() > 1) {
        if (const char* text = help_of(args[1])) {
          put(stdout, text);
          return 0;
        }
        return fail("no command `" + args[1] + "`: it is one of `eval`, `version`, `audit`, `fix`");
      }
      put(stdout, kUsage);
      return 0;
    }
    const std::string command = args[0];
    command_ = command;
    args.erase(args.begin());
    const char* help = help_of(command);
    if (!help) {
      return fail("no command `" + command +
                  "`: it is one of `eval`, `version`, `audit`, `fix`\n\n" + kUsage);
    }
    for (const std::string& a : args) {
      if (a == "--") break;
      if (a == "--help" || a == "-h") {
        put(stdout, help);
        return 0;
      }
    }
    if (command == "eval") return eval(args);
    if (command == "version") return version(args);
    if (command == "audit") return audit(args);
    return fix(args);
  }

 private:
  static const char* help_of(const std::string& command) {
    if (command == "eval") return kEvalHelp;
    if (command == "version") return kVersionHelp;
    if (command == "audit") return kAuditHelp;
    if (command == "fix") return kFixHelp;
    return nullptr;
  }

  int fail(const std::string& message) const {
    put(stderr, headline("error", message, color_));
    return 2;
  }

  struct Options {
    std::vector<std::string> positional;
    std::optional<std::string> rustc, version, manifest_path, message_format;
    std::vector<std::string> packages;  // -p, --package
    std::vector<std::string> switches;  // given, of those that take no value
    bool has(const char* name) const {
      return std::find(switches.begin(), switches.end(), name) != switches.end();
    }
  };

  // `--name VALUE` and `--name=VALUE`, `-p NAME` and `-pNAME` where
  // `package` is allowed; `--` ends the options. `--color` is taken by every
  // command, and was read already.
  std::optional<Options> options(const std::vector<std::string>& args,
                                 std::vector<std::string> allowed,
                                 const std::vector<std::string>& switches = {}) {
    Options out;
    allowed.push_back("color");
    const bool short_package =
        std::find(allowed.begin(), allowed.end(), "package") != allowed.end();
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--") {
        out.positional.insert(out.positional.end(), args.begin() + i + 1, args.end());
        break;
      }
      if (short_package && a.rfind("-p", 0) == 0) {
        if (a.size() > 2) {
          out.packages.push_back(a.substr(a[2] == '=' ? 3 : 2));
        } else if (i + 1 < args.size()) {
          out.packages.push_back(args[++i]);
        } else {
          fail("`-p` needs a package's name");
          return std::nullopt;
        }
        continue;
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
        fail("unknown option `--" + name + "`; see `cargo toolgate " + command_ + " --help`");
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
      if (name == "package") out.packages.push_back(value);
    }
    return out;
  }

  // Where the probe read a version (host.h).
  struct VersionSource {
    std::string command, release, manifest;
    uint32_t dated = 0;
    Date commit{};
  };

  // The compiler cargo would use, started here, or `--rustc`'s with the
  // wrappers cargo would put around it. Config files that could not be read
  // are warned of.
  CargoCompiler compiler(const std::optional<std::string>& rustc) const {
    std::error_code ec;
    CargoCompiler c = cargo_compiler(fs::current_path(ec), env_var);
    for (const std::string& problem : c.problems) {
      put(stderr, headline("warning", problem + "; cargo could not read it either", color_));
    }
    if (rustc) c.rustc = Setting{*rustc, "--rustc"};
    return c;
  }

  // What names one part of the command, for the advice of a failed probe.
  // `--rustc`, a variable, or "`build.rustc` in FILE" for config.h's "FILE (build.rustc)".
  static std::string named_by(const Setting& s) {
    if (s.from == "--rustc") return "`--rustc`";
    const size_t key = s.from.rfind(" (build.");
    if (key == std::string::npos || s.from.back() != ')') return s.from;
    return "`" + s.from.substr(key + 2, s.from.size() - key - 3) + "` in " + s.from.substr(0, key);
  }

  std::optional<Version> probe(const CargoCompiler& c, std::string* error,
                               VersionSource* source = nullptr) {
    ToolgateVersion v{};
    ToolgateSource s{};
    ToolgateBytes message{nullptr, 0};
    const std::vector<std::string> command = c.command();
    std::vector<ToolgateBytes> words;
    for (const std::string& w : command) words.push_back(ToolgateBytes{w.data(), w.size()});
    // The probe's own advice names RUSTC and the wrappers' variables; where
    // something else named the compiler, the advice names that.
    std::string advice;
    if (c.rustc.from != "RUSTC" || (c.wrapper && c.wrapper->from != "RUSTC_WRAPPER") ||
        (c.workspace_wrapper && c.workspace_wrapper->from != "RUSTC_WORKSPACE_WRAPPER")) {
      advice = "toolgate must know the version of the compiler that will load it; make ";
      advice += c.rustc.from == "cargo's default"
                    ? "`rustc` on PATH (cargo's default: RUSTC, CARGO_BUILD_RUSTC and "
                      "`build.rustc` are unset)"
                    : named_by(c.rustc);
      std::string wrappers;
      if (c.wrapper) wrappers += named_by(*c.wrapper);
      if (c.workspace_wrapper) {
        wrappers += (wrappers.empty() ? "" : " and ") + named_by(*c.workspace_wrapper);
      }
      if (!wrappers.empty()) advice += ", with the wrapper of " + wrappers + ",";
      advice += " name a compiler that answers `-vV` as rustc does";
    }
    if (!host_.probe(host_.ctx, words.data(), words.size(),
                     ToolgateBytes{advice.data(), advice.size()}, &v, &s, &message)) {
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
      version = probe(compiler(o->rustc), &error);
    }
    if (!version) return fail(error);

    Source source{selector, {}, {}};
    const Lines lines(selector);
    lexer::Lexed lexed = lexer::lex(selector);
    if (!lexed.errors.empty()) {
      const lexer::Token& e = lexed.errors[0];
      put(stderr, human("error", lexer::message(e, selector), "<selector>", selector, lines,
                        Bytes{e.start, e.end()}, color_));
      return 2;
    }
    source.tokens = std::move(lexed.tokens);
    const std::vector<DelimiterError> unbalanced = match_groups(source, "the selector");
    if (!unbalanced.empty()) {
      const uint32_t at = unbalanced[0].offset;
      put(stderr, human("error", unbalanced[0].message, "<selector>", selector, lines,
                        Bytes{at, at + 1}, color_));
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
                        Bytes{begin.begin, std::max(begin.end, end.end)}, color_));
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
    const CargoCompiler c = compiler(o->rustc);
    const std::optional<Version> v = probe(c, &error, &from);
    if (!v) return fail(error);

    std::string out = version_text(*v) + "\n";
    out += "    compiler: " + from.command + "\n";
    auto named = [&](const char* what, const Setting& s) {
      out += std::string("    ") + what + s.value + ", ";
      out += s.from == "cargo's default" ? "cargo's default, the first on PATH, as nothing names "
                                           "another"
                                         : "from " + named_by(s);
      out += "\n";
    };
    named("rustc:    ", c.rustc);
    if (c.wrapper) named("wrapper:  ", *c.wrapper);
    if (c.workspace_wrapper) named("workspace wrapper: ", *c.workspace_wrapper);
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

  // `meanwhile(manifest)` runs while `cargo metadata` does, on this thread.
  std::optional<Loaded> load(const Options& o, const std::string& who,
                             const std::function<void(const fs::path&)>& meanwhile = {}) {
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
    const std::vector<std::string> command{
        cargo,       "metadata",  "--format-version", "1",
        "--no-deps", "--offline", "--manifest-path",  manifest.string()};
    Ran meta{false, -1, {}, {}};
    if (meanwhile) {
      // The host runs one command at a time, and nothing else calls it
      // until the join.
      std::thread metadata([&] {
        try {
          meta = run(command);
        } catch (const std::exception& e) {
          meta.err = e.what();
        }
      });
      try {
        meanwhile(manifest);
      } catch (...) {
        metadata.join();
        throw;
      }
      metadata.join();
    } else {
      meta = run(command);
    }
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
    out.packages = packages_of(*doc, manifest, Selection{o.packages, o.has("workspace")}, &error);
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
  // What the audit guesses of the package of `manifest` before `cargo
  // metadata` has answered, from its Cargo.toml: its name and rust-version,
  // reached as `toolgate` only. None when the file does not say them plainly
  // (a virtual manifest, an inherited rust-version).
  struct Guess {
    std::string name;
    Settings settings;
  };
  static std::optional<Guess> guess_of(const fs::path& manifest) {
    std::ifstream in(manifest, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<std::string> name = toml_string(text, "package.name", nullptr);
    const std::optional<std::string> rust_version =
        toml_string(text, "package.rust-version", nullptr);
    if (!name || !rust_version) return std::nullopt;
    const std::optional<Floor> floor = parse_rust_version(*rust_version);
    if (!floor) return std::nullopt;
    return Guess{*name, Settings{*floor, *rust_version, {"toolgate"}}};
  }

  // Work on the files that the manifest's folder surely holds (src/ and
  // the rest), done under the guess while `cargo metadata` runs, and kept
  // for a file only if the metadata then says the same of its package. Not
  // on one core, where cargo and the work would only take turns, each
  // evicting the other's caches (about 8 ms more of 110 on the benchmark's
  // package).
  template <typename Result>
  class Early {
   public:
    using Work = std::function<Result(const fs::path& file, const std::string& rel, const Guess&)>;

    std::function<void(const fs::path&)> meanwhile(const Work& work) {
      if (cores() < 2) return {};
      return [this, work](const fs::path& manifest) {
        guess_ = guess_of(manifest);
        if (!guess_) return;
        Package package;
        package.root = manifest.parent_path();
        const Files files = rust_files(package);
        root_ = files.root;
        results_.resize(files.files.size());
        ok_.assign(files.files.size(), 0);
        for (size_t i = 0; i < files.files.size(); ++i) index_.emplace(files.files[i], i);
        in_parallel(files.files.size(), [&](size_t i) {
          try {
            results_[i] = work(files.files[i], relative_to(files.files[i], files.root), *guess_);
            ok_[i] = 1;
          } catch (const std::exception&) {
            // done again, and reported, under the package's own settings
          }
        });
      };
    }

    // Whether what was done for the files of `files` holds for `package`.
    bool holds(const Files& files, const Package& package, const Settings& settings) const {
      return guess_ && files.root == root_ && package.name == guess_->name &&
             settings.rust_version == guess_->settings.rust_version &&
             settings.crates == guess_->settings.crates;
    }

    // The result for `file`, taken once, if there is one; `shown` must be the
    // path relative to the package, as the guess showed it. Threads may take
    // different files at once.
    std::optional<Result> take(const fs::path& file, const std::string& shown,
                               const std::string& rel) {
      const auto found = index_.find(file);
      if (found == index_.end() || !ok_[found->second] || shown != rel) return std::nullopt;
      ok_[found->second] = 0;
      return std::move(results_[found->second]);
    }

   private:
    std::optional<Guess> guess_;
    fs::path root_;
    std::vector<Result> results_;
    std::vector<char> ok_;  // not vector<bool>: each thread writes its own
    std::map<fs::path, size_t> index_;
  };

  static FileResult audit_file(const fs::path& path, const std::string& rel,
                               const std::string& shown, const std::string& package,
                               const Settings& settings, bool json, bool color) {
    FileResult r;
    thread_local std::string text;  // reused, as audit_text reuses its own
    const FileRead read = read_regular_file(path, lexer::kMaxInput, text);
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

  // The cores this process may run on: under `taskset -c 0`, one, however
  // many the machine has.
  static size_t cores() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      return std::max(1, CPU_COUNT(&set));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
  }

  // `work(i)` for each i below `n`, on as many threads as are worth it; the
  // calling thread is one of them.
  template <typename Work>
  static void in_parallel(size_t n, const Work& work) {
    std::atomic<size_t> next{0};
    auto each = [&] {
      for (size_t i; (i = next++) < n;) work(i);
    };
    const size_t count = std::min<size_t>({cores(), 16, n / 8 + 1});
    std::vector<std::thread> threads;
    for (size_t t = 1; t < count; ++t) threads.emplace_back(each);
    each();
    for (std::thread& t : threads) t.join();
  }

  int audit(const std::vector<std::string>& args) {
    const std::optional<Options> o =
        options(args, {"manifest-path", "message-format", "package"}, {"workspace"});
    if (!o) return 2;
    if (!o->positional.empty()) return fail("`audit` takes no argument `" + o->positional[0] + "`");
    const std::string format = o->message_format.value_or("human");
    if (format != "human" && format != "json") {
      return fail("`--message-format` is `human` or `json`, not `" + format + "`");
    }
    const bool json = format == "json";

    Early<FileResult> early;
    const std::optional<Loaded> loaded =
        load(*o, "the audit",
             early.meanwhile([&](const fs::path& file, const std::string& rel, const Guess& g) {
               return audit_file(file, rel, rel, g.name, g.settings, json, color_);
             }));
    if (!loaded) return 2;
    const std::vector<Package>& packages = loaded->packages;
    const std::vector<Settings>& settings = loaded->settings;
    const fs::path& base = loaded->base;
    bool unreadable = false;
    bool found = false;
    for (size_t k = 0; k < packages.size(); ++k) {
      const Files files = rust_files(packages[k]);
      for (const std::string& note : files.notes) put(stderr, headline("note", note, color_));
      const std::string prefix = relative_to(files.root, base);
      std::vector<std::string> rels, shown;
      for (const fs::path& f : files.files) {
        rels.push_back(relative_to(f, files.root));
        shown.push_back(prefix.empty() || prefix == "." ? rels.back() : prefix + "/" + rels.back());
      }
      // What was audited early holds when the metadata agrees with the guess.
      const bool guessed = early.holds(files, packages[k], settings[k]);
      std::vector<FileResult> results(files.files.size());
      in_parallel(files.files.size(), [&](size_t i) {
        try {
          if (guessed) {
            if (std::optional<FileResult> done = early.take(files.files[i], shown[i], rels[i])) {
              results[i] = std::move(*done);
              return;
            }
          }
          results[i] = audit_file(files.files[i], rels[i], shown[i], packages[k].name, settings[k],
                                  json, color_);
        } catch (const std::exception& e) {
          results[i].unreadable = true;
          results[i].rendered =
              headline("error", "could not audit " + shown[i] + ": " + e.what(), color_) + "\n";
        }
      });

      size_t always = 0, never = 0, errors = 0, simpler = 0, gates = 0, unresolved = 0,
             left_out = 0;
      for (const FileResult& r : results) {
        // Diagnostics for people go to stderr, as rustc's do; JSON to stdout.
        put(json && !r.unreadable && !r.left_out ? stdout : stderr, r.rendered);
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
      put(stderr, printable(summary) + "\n");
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
    std::string report;  // for stdout: its JSON lines, or its diff in a dry run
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

  Plan plan_file(const Job& job, const Settings& settings, const std::string& package, bool json,
                 bool dry_run) const {
    Plan plan;
    try {
      Read r = read_file(job.path);
      if (!r.file) {
        plan.messages = headline(
            "error", "could not read " + job.shown + ": " + r.error + "; it was left as it is",
            color_);
        plan.failed = true;
        return plan;
      }
      Planned p{job.path, job.shown, job.rel, job.package, std::move(*r.file), {}, {}, {}};
      p.fix = fix_text(job.rel, p.was.bytes, settings);
      if (p.fix.refused) {
        plan.messages =
            headline("warning", "left " + job.shown + " as it is: " + *p.fix.refused, color_);
        plan.failed = p.fix.refused->find("overlap") != std::string::npos;
        plan.planned = std::move(p);  // for what it says of the imports
        return plan;
      }
      if (!json && !p.fix.left.empty()) {
        const Lines lines(p.was.bytes);
        for (const Left& l : p.fix.left) {
          plan.messages += human("note", "left as it is: " + l.why, job.shown, p.was.bytes, lines,
                                 l.at, color_) +
                           "\n";
        }
      }
      if (!p.fix.edits.empty()) {
        // An edit gone wrong, for the check that must catch it.
        if (test_fault("edit")) p.fix.edits[0].replacement += " )";
        // What will be written; a dry run writes nothing.
        if (!dry_run) p.fixed = apply_edits(p.was.bytes, p.fix.edits);
        if (json) {
          const Lines lines(p.was.bytes);
          for (const Edit& e : p.fix.edits) p.report += edit_json(p, package, e, lines) + "\n";
        } else if (dry_run) {
          p.report = unified_diff(p.shown, p.was.bytes, p.fix.edits);
        }
      }
      plan.planned = std::move(p);
    } catch (const std::exception& e) {
      plan.planned.reset();
      plan.messages = headline(
          "error", "could not fix " + job.shown + ": " + e.what() + "; it was left as it is",
          color_);
      plan.failed = true;
    }
    return plan;
  }

  int fix(const std::vector<std::string>& args) {
    const std::optional<Options> o = options(
        args, {"manifest-path", "message-format", "package"},
        {"dry-run", "allow-dirty", "allow-staged", "allow-no-vcs", "broken-code", "workspace"});
    if (!o) return 2;
    if (!o->positional.empty()) return fail("`fix` takes no argument `" + o->positional[0] + "`");
    const std::string format = o->message_format.value_or("human");
    if (format != "human" && format != "json") {
      return fail("`--message-format` is `human` or `json`, not `" + format + "`");
    }
    const bool json = format == "json";
    const bool dry_run = o->has("dry-run");
    Early<Plan> early;
    const std::optional<Loaded> loaded =
        load(*o, "the fix",
             early.meanwhile([&](const fs::path& file, const std::string& rel, const Guess& g) {
               return plan_file(Job{file, rel, rel, 0}, g.settings, g.name, json, dry_run);
             }));
    if (!loaded) return 2;

    // Read and plan every file first: nothing is written until every
    // check has passed.
    std::vector<Planned> planned;
    std::set<fs::path> seen;
    std::vector<bool> still_used(loaded->packages.size(), false);
    std::vector<size_t> left_count(loaded->packages.size(), 0);
    std::vector<bool> left_out(loaded->packages.size(), false);
    bool failed = false;
    // Which files, in order: a file that several targets or members
    // include is fixed once.
    std::vector<Job> jobs;
    std::vector<Files> files_of;
    for (size_t k = 0; k < loaded->packages.size(); ++k) {
      files_of.push_back(rust_files(loaded->packages[k]));
      const Files& files = files_of.back();
      for (const std::string& note : files.notes) put(stderr, headline("note", note, color_));
      left_out[k] = !files.notes.empty();
      const std::string prefix = relative_to(files.root, loaded->base);
      for (const fs::path& f : files.files) {
        if (!seen.insert(f).second) continue;
        std::string rel = relative_to(f, files.root);
        std::string shown = prefix.empty() || prefix == "." ? rel : prefix + "/" + rel;
        jobs.push_back(Job{f, std::move(rel), std::move(shown), k});
      }
    }
    // Planned on every core, as the audit reads; reported in order.
    std::vector<Plan> plans(jobs.size());
    std::vector<char> guessed(loaded->packages.size(), 0);
    for (size_t k = 0; k < loaded->packages.size(); ++k) {
      guessed[k] = early.holds(files_of[k], loaded->packages[k], loaded->settings[k]);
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
      plans[i] = plan_file(job, loaded->settings[job.package], loaded->packages[job.package].name,
                           json, dry_run);
    });
    for (Plan& plan : plans) {
      put(stderr, plan.messages);
      failed = failed || plan.failed;
      if (!plan.planned) continue;
      Planned& p = *plan.planned;
      const size_t k = p.package;
      still_used[k] = still_used[k] || p.fix.uses_toolgate;
      if (p.fix.refused) continue;
      left_count[k] += p.fix.left.size();
      if (!p.fix.edits.empty()) planned.push_back(std::move(p));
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
          put(stderr, headline("note",
                               "no gate is left in `" + loaded->packages[k].name +
                                   "`: the dependency on toolgate can go (`cargo remove toolgate`)",
                               color_));
        }
      }
    };
    auto report = [&](const Planned& p) { put(stdout, p.report); };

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
        put(stderr,
            headline("error", "could not fix " + p.shown + ": " + *error + "; it was left as it is",
                     color_));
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
      put(stderr, headline("warning",
                           "the package did not build before the fix (`cargo check "
                           "--all-targets` failed), so the fix could not be checked",
                           color_));
    } else {
      const Check after = cargo_check(loaded->manifest);
      if (!after.ok) {
        put(stderr, printable(after.output));
        if (o->has("broken-code")) {
          put(stderr, headline("error",
                               "the package built before the fix and fails to build after it; "
                               "the edits are kept, as `--broken-code` asks",
                               color_));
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
            headline("error",
                     "the package built before the fix and fails to build after it, "
                     "which is a fault of cargo-toolgate: " +
                         std::string(kept.empty() ? "every file it wrote was put back as it was"
                                                  : "these files could not be put back:" + kept),
                     color_));
        return 1;
      }
    }
    summary("");
    return failed ? 1 : 0;
  }

  const ToolgateHost& host_;
  bool color_ = false;
  std::string command_;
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
#ifdef __GLIBC__
  // Every file's text and tokens take blocks of megabytes. glibc would map
  // each from the system and unmap it when freed, and on many threads the
  // page faults of mapping them again cost more than the audit or the fix
  // itself; kept in the heap, they are reused. The tool lives for one
  // command, so nothing is given back before it ends.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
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
