/*
 * Builds the help texts at compile time and picks a command's own by name. Each text is one array
 * made of adjacent string literals, and the parts that several commands share are macros, because
 * only literals can be joined this way; a variable could not be spliced in. `help_of` hands out
 * pointers to these arrays, which live as long as the program, so a caller has nothing to free.
 * Nothing ties the words to the parser in args/options.cpp: an option added or renamed there must
 * be changed here by hand.
 */
#include "args/help.h"

namespace toolgate {
namespace cli {

// A `const` array at namespace scope is private to its file by default; the `extern` declaration
// in args/help.h, included above, is what lets other files link to this one. Literals are joined
// with nothing between them, so each line carries its own newline, and a line without one would
// run into the next. The synopsis of `bump` says `[OPTIONS OF FIX]` instead of repeating them, so
// a new option of `fix` is added once here, but also to the row of names in `kBumpHelp`.
const char kUsage[] =
    "cargo toolgate: what toolgate's macros would do, without compiling anything\n"
    "\n"
    "Usage:\n"
    "    cargo toolgate eval SELECTOR [--rustc PATH | --version VERSION]\n"
    "    cargo toolgate version [--rustc PATH]\n"
    "    cargo toolgate audit [--manifest-path PATH] [-p NAME… | --workspace]\n"
    "                         [--message-format FORMAT] [--rust-version 1.N] [-q | -v…]\n"
    "    cargo toolgate fix [--manifest-path PATH] [-p NAME… | --workspace] [--dry-run]\n"
    "                       [--allow-dirty] [--allow-staged] [--allow-no-vcs] [--broken-code]\n"
    "                       [-F FEATURES… | --all-features] [--no-default-features]\n"
    "                       [--offline] [--locked] [--frozen] [-q | -v…]\n"
    "                       [--message-format FORMAT] [--rust-version 1.N]\n"
    "    cargo toolgate matrix [--manifest-path PATH] [-p NAME… | --workspace] [--up-to 1.N]\n"
    "                          [--given TOOLCHAIN,… | --run] [--message-format FORMAT]\n"
    "    cargo toolgate bump [--to 1.N] [--up-to 1.N] [OPTIONS OF FIX]\n"
    "    cargo toolgate COMMAND --help\n"
    "    cargo toolgate --version\n"
    "\n"
    "eval      prints `true` or `false` (exit 0 or 1): what `toolgate::cfg!(SELECTOR)` is on\n"
    "          the compiler cargo would use, on the one at PATH, or on VERSION\n"
    "version   prints the version toolgate reads for that compiler, and where each part of it\n"
    "          came from\n"
    "audit     finds the gates of a package that its rust-version has made constant or can\n"
    "          make smaller, and the malformed ones (exit 1 when there is any, 0 when none)\n"
    "fix       applies what the audit finds to a package that builds, checks that it still\n"
    "          builds, and puts every file back if it does not\n"
    "matrix    prints the fewest toolchains on which every gate is taken both ways, for CI\n"
    "bump      says what raising the rust-version would decide; with --to, raises it and\n"
    "          fixes the code for it\n"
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
  "wrapper likewise (a variable set to nothing, or an empty value in the nearest config\n"     \
  "file that sets it, turns a wrapper off).\n"

// Unlike `kUsage`, the texts of single commands are not declared in the header and are reached
// through `help_of` alone. The forms of VERSION that hold spaces, such as `1.97.0-nightly
// (2026-05-20)`, must be quoted in a shell, since `options` takes exactly one argument as the
// value. The space between the last quote and the macro's name is needed: since C++11 a name that
// touches the closing quote is read as a literal suffix, and the macro would not expand.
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

// The descriptions start at column 19 here and at column 23 in `kEvalHelp`, each just wide enough
// for its own longest option. Both can choose freely because the text they share is a paragraph,
// not option rows that would have to line up. That paragraph brings no blank line of its own,
// hence the newline before the macro.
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
#define TOOLGATE_PACKAGES_TEXT                                                                \
  "    --manifest-path PATH     the Cargo.toml of the package or workspace (else the\n"       \
  "                             nearest one from the current folder up)\n"                    \
  "    -p, --package NAME       only that member of the workspace; may be repeated\n"         \
  "    --workspace              every member of the workspace\n"                              \
  "    --message-format FORMAT  human (diagnostics on stderr, as rustc prints them), short\n" \
  "                             (one line each, on stderr), json (cargo's JSON messages on\n" \
  "                             stdout, the fix's edits as suggestions), sarif (one SARIF\n"  \
  "                             2.1.0 log on stdout) or github (GitHub's workflow commands\n" \
  "                             on stdout, one annotation each)\n"                            \
  "    --color WHEN             auto, always or never\n"
// Kept apart from the package rows because only `audit` and `fix` show it; `matrix` and `bump`
// take the package rows without it. Its descriptions start at column 29, as those rows do, so the
// two can follow each other. A backslash must be the last character of its line, or the macro ends
// there.
#define TOOLGATE_WHAT_IF_TEXT                                                            \
  "    --rust-version 1.N       judge every package as if it set this rust-version (a\n" \
  "                             what-if: the manifests are not touched)\n"
// Starts with a blank line of its own, so it can follow an option row directly, and it has to come
// after the last one: a row placed behind it would read as part of the prose. `audit`, `fix` and
// `matrix` end with it.
#define TOOLGATE_CHOSEN_TEXT                                                               \
  "\n"                                                                                     \
  "The files are those that the targets compile: each target's root and the modules it\n"  \
  "declares (`mod`, `#[path]`, `include!`), as rustc finds them; a file that no target\n"  \
  "reaches, one read as data (`include_str!`), and one in the folder of another package\n" \
  "(its own Cargo.toml) are left out, and counted.\n"                                      \
  "\n"                                                                                     \
  "With neither -p nor --workspace, the package of the manifest is covered; at the root\n" \
  "of a virtual workspace (a manifest with no [package]), every member is, as with\n"      \
  "--workspace. Each package is judged against its own rust-version.\n"

// The order of the pieces is the layout: shared rows, then this command's own `-v` and `-q` rows,
// then the closing paragraphs. The shared rows have no heading, so `Options:` must come before
// them, and each piece ends in a newline so that the next starts on a fresh line.
constexpr const char kAuditHelp[] =
    "cargo toolgate audit: the gates that a package's rust-version has made constant\n"
    "\n"
    "Usage: cargo toolgate audit [OPTIONS]\n"
    "\n"
    "Reports each gate that always holds or never holds for every compiler from the\n"
    "rust-version on, each that can be made smaller (`simplify`), and each malformed one.\n"
    "Exit 1 when there is any, 0 when none, 2 when the audit could not run.\n"
    "\n"
    "Options:\n" TOOLGATE_PACKAGES_TEXT TOOLGATE_WHAT_IF_TEXT
    "    -v, --verbose            list the files left out, and why\n"
    "    -q, --quiet              taken as cargo takes it\n" TOOLGATE_CHOSEN_TEXT;

// The cargo options named here are the ones `cargo_args` in args/options.cpp forwards: `-F a -vv
// --locked` becomes `--features a --locked --verbose --verbose`. A switch such as `--dry-run` is
// not forwarded, so a new switch belongs under the right description. The paragraph on the other
// formats opens with its own newline, because the rows before it end without a blank line; the
// closing macro then brings the next one.
constexpr const char kFixHelp[] =
    "cargo toolgate fix: apply what the audit finds\n"
    "\n"
    "Usage: cargo toolgate fix [OPTIONS]\n"
    "\n"
    "Removes the gates that always hold and the items under those that never hold, writes\n"
    "`attr`'s attributes and `const` out, turns `cfg!` into `true` or `false`, simplifies\n"
    "what is decided in part, and drops the imports that are left unused. As cargo fix\n"
    "does, it first runs `cargo check --all-targets` of each package it would edit, and\n"
    "changes nothing when one fails; after the edits it checks them again, and puts every\n"
    "file back if one fails to build. cargo's progress and errors show on stderr as it\n"
    "runs. Exit 0 when it ran, 1 when the edits were put back or a file could not be\n"
    "written, 2 when it could not run.\n"
    "\n"
    "Options:\n"
    "    --dry-run                print the edits as a unified diff and change nothing; its\n"
    "                             paths are from the top of the git repository, so that\n"
    "                             `git apply` takes it there or in any folder below\n"
    "    --allow-no-vcs           fix a package that is not under version control\n"
    "    --allow-dirty            fix files that have uncommitted changes\n"
    "    --allow-staged           fix files that have staged changes\n"
    "    --broken-code            fix even if the package already has compiler errors; when\n"
    "                             `cargo check` fails after the fix, the edits are kept and\n"
    "                             the exit code is 1\n"
    "    -F, --features FEATURES  the features to check with, passed on to cargo check, as\n"
    "                             are --all-features, --no-default-features, --offline,\n"
    "                             --locked and --frozen\n"
    "    -q, --quiet              no `Fixed` lines, and cargo check quiet\n"
    "    -v, --verbose            list the files left out, and why; cargo check verbose\n"
    "                             (-vv: very verbose)\n" TOOLGATE_PACKAGES_TEXT
        TOOLGATE_WHAT_IF_TEXT
    "\n"
    "In the formats other than human, a finding is printed for an edit that was made and\n"
    "kept (in JSON, a line an edit): it comes after the check, and none is printed for\n"
    "edits that were put back.\n" TOOLGATE_CHOSEN_TEXT;

// `--given` may be repeated, and `options` keeps each value whole: `--given 1.60,stable --given
// beta` is stored as two entries, the first still holding its comma. In the rows, the ellipsis
// counts as one column although it takes three bytes in UTF-8, so padding is counted by what the
// reader sees: 4 spaces, 19 characters and 6 spaces reach column 29 like the other rows.
constexpr const char kMatrixHelp[] =
    "cargo toolgate matrix: the toolchains that CI must build with\n"
    "\n"
    "Usage: cargo toolgate matrix [OPTIONS]\n"
    "\n"
    "Prints the fewest toolchains, among the releases from the rust-version to the newest\n"
    "stable, beta and nightly, on which every gate of the package that can both hold and\n"
    "fail does both; the rust-version and `stable` are always among them. Names are as\n"
    "rustup takes them: 1.72, 1.72.1 where a patch matters, stable, beta, nightly, and\n"
    "nightly-YYYY-MM-DD where a date matters. Then a table of each gate on each of them, and\n"
    "the gates that no toolchain in range takes both ways. In JSON, one object whose\n"
    "`toolchain` member is the list, as GitHub Actions' fromJSON takes a matrix, and each\n"
    "gate's place and where it holds and fails. In short, github and sarif, each gate that\n"
    "the toolchains (the matrix's, or those given) do not take both ways is a finding,\n"
    "`toolgate::untested`. Exit 0, or 2 when it could not run.\n"
    "\n"
    "Options:\n"
    "    --up-to 1.N              take 1.N as the newest stable (else the newest that the\n"
    "                             compiler cargo would use or rustup's toolchains report)\n"
    "    --given TOOLCHAIN,…      say which gates these toolchains (a CI's own matrix) do not\n"
    "                             take both ways: exit 1 when there is any, 0 when none\n"
    "    --run                    `cargo check --all-targets` with each toolchain of the\n"
    "                             matrix that rustup has (through `rustup run`), the others\n"
    "                             named as missing: exit 1 unless all were there and passed\n"
    "    -F, --features FEATURES  passed on to cargo check, as are --all-features,\n"
    "                             --no-default-features, --offline, --locked and --frozen\n"
    "    -v, --verbose            list the files left out, and why\n"
    "    -q, --quiet              taken as cargo takes it\n" TOOLGATE_PACKAGES_TEXT
        TOOLGATE_CHOSEN_TEXT;

// `--to` and `--up-to` are easily confused but go to separate fields of `Options`, and names are
// matched whole, so neither can stand for the other. The options shared with `fix` are listed by
// name only and point to its help, which keeps their descriptions in one place. The paragraphs on
// which files are covered are left out here, unlike in `audit`, `fix` and `matrix`.
constexpr const char kBumpHelp[] =
    "cargo toolgate bump: what raising the rust-version decides, and the raise\n"
    "\n"
    "Usage: cargo toolgate bump [--to 1.N] [OPTIONS]\n"
    "\n"
    "Without --to, prints for each release above the rust-version at which some gate\n"
    "becomes constant, up to the newest stable, how many gates that rust-version makes\n"
    "constant and how many items it deletes, counted from today's (in JSON, one line for\n"
    "each, with `rust-version`, `constant` and `deleted`; human and json alone).\n"
    "\n"
    "With --to 1.N, raises `rust-version` where it is set (the package's Cargo.toml, or\n"
    "`[workspace.package]` when the package inherits it), editing those bytes alone, and\n"
    "`msrv` in .clippy.toml or clippy.toml when it is lower; then fixes the code for 1.N as\n"
    "`cargo toolgate fix --rust-version 1.N` does, with every protection of the fix over the\n"
    "manifests too: the version control's refusals, `cargo check` before and after, and\n"
    "every file put back when the check after fails. --dry-run prints the whole diff. It\n"
    "never lowers the rust-version (exit 2); --to equal to today's is a fix. In the formats\n"
    "other than human, each raise is a finding with its edit, as the fix's edits are.\n"
    "\n"
    "Options:\n"
    "    --to 1.N                 the rust-version to raise to\n"
    "    --up-to 1.N              without --to: take 1.N as the newest stable\n"
    "    --dry-run, --allow-dirty, --allow-staged, --allow-no-vcs, --broken-code, -F,\n"
    "    --all-features, --no-default-features, --offline, --locked, --frozen, -q, -v:\n"
    "                             as `cargo toolgate fix` takes them\n" TOOLGATE_PACKAGES_TEXT;

// Names are compared exactly, so `Audit` or an empty string finds nothing, and the order of the
// tests does not matter. A new command needs its text and a line here, an entry in `kUsage`, and,
// if it reads a package, its name in `takes_verbosity` of args/options.cpp.
const char* help_of(const std::string& command) {
  if (command == "matrix") return kMatrixHelp;
  if (command == "bump") return kBumpHelp;
  if (command == "eval") return kEvalHelp;
  if (command == "version") return kVersionHelp;
  if (command == "audit") return kAuditHelp;
  if (command == "fix") return kFixHelp;
  // The caller must test for null before printing: building a `std::string` from a null pointer is
  // undefined behaviour.
  return nullptr;
}

}  // namespace cli
}  // namespace toolgate
