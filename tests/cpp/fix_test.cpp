// The edits of `cargo toolgate fix`: each decided gate turned into an edit
// of the bytes read, the imports they leave unused, and the guarantees on
// the text around them (line ends, byte order mark, final newline).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "common.h"  // set_env
#include "edit/fix.h"
#include "lexer.h"
#include "out/diff.h"
#include "read/resolve.h"
#include "read/scan.h"
#include "write/vcs.h"

namespace toolgate {
namespace cli {
namespace {

// Runs small Rust sources through `fix_text`, applies the edits it returns with `apply_edits`, and
// compares the resulting bytes with what is expected. The same round trip is driven by a table of
// cases, by pairs of files on disk and by random joins of fragments, and is usually repeated on
// its own output to show that a second fix changes nothing. The remaining tests look at the
// reasons given for gates left alone, the diff text, the reading of git status, and the merging of
// edits. These settings put the floor at 1.70: `since(1.60)` is decided true, `before(1.60)`
// false, and `before(1.80)` stays open.
const Settings kSettings{Floor{70, 0}, "1.70", {"toolgate"}};

// Gives back the fixed text, or the reason behind a "refused: " prefix, so that a table row can
// expect a refusal as plainly as a result. The optional `fix` receives the whole result for tests
// that also look at `left` or `uses_toolgate`.
std::string fixed(const std::string& text, FileFix* fix = nullptr) {
  const FileFix f = fix_text("src/lib.rs", text, kSettings);
  // Copied out before the refusal is looked at, so the caller can test `refused` afterwards.
  if (fix) *fix = f;
  return f.refused ? "refused: " + *f.refused : apply_edits(text, f.edits);
}

TEST(Fix, EachFindingBecomesAnEdit) {
  testkit::set_env("CARGO_PKG_NAME", "toolgate-tests");
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      // The gate goes; the item, its docs and other attributes stay.
      {"/// Doc.\n#[toolgate::since(1.60)]\n#[inline]\npub fn f() {}\n",
       "/// Doc.\n#[inline]\npub fn f() {}\n"},
      {"#[toolgate::since(1.60)] #[inline] fn f() {}\n", "#[inline] fn f() {}\n"},
      {"#[inline] #[toolgate::since(1.60)]\nfn f() {}\n", "#[inline]\nfn f() {}\n"},
      // Gates that share a line and all go take the line with them.
      {"#[toolgate::since(1.60)] #[toolgate::not(before(1.50))]\nfn f() {}\n", "fn f() {}\n"},
      {"#[toolgate::since(1.60)] #[toolgate::since(1.50)]\r\nfn f() {}\r\n", "fn f() {}\r\n"},
      {"impl S {\n    fn a() {}\n\n    #[toolgate::since(1.60)]  #[toolgate::since(1.5)] \n    fn "
       "b() {}\n}\n",
       "impl S {\n    fn a() {}\n\n    fn b() {}\n}\n"},
      // The item goes with its docs and attributes and the lines it stood
      // on, and no two blank lines are left to meet.
      {"fn a() {}\n\n/// Old.\n#[inline]\n#[toolgate::before(1.60)]\n/** More. */\nfn b() {}\n\n"
       "fn c() {}\n",
       "fn a() {}\n\nfn c() {}\n"},
      {"// Kept: not a doc comment.\n#[toolgate::before(1.60)]\nstruct S<T>(T)\nwhere\n    T: "
       "Copy;\nfn c() {}\n",
       "// Kept: not a doc comment.\nfn c() {}\n"},
      {"impl S {\n    fn a() {}\n\n    #[toolgate::before(1.60)]\n    fn b() -> Vec<[u8; 2]> "
       "{ vec![] }\n}\n",
       "impl S {\n    fn a() {}\n}\n"},
      {"mod m {\n    #[toolgate::stable(1.65)]\n    pub const X: [u8; 2] = { [1, 2] };\n\n    fn "
       "g<const N: usize>() -> Foo<{ N }> where u8: Copy, { todo!() }\n}\n",
       "mod m {\n    fn g<const N: usize>() -> Foo<{ N }> where u8: Copy, { todo!() }\n}\n"},
      {"#[toolgate::before(1.60)]\nmacro_rules! m { () => {} }\n#[toolgate::before(1.60)]\n"
       "m! { x }\n#[toolgate::before(1.60)]\nm!(y);\nuse a::b;\n",
       "use a::b;\n"},
      // `attr`: its attributes in its place, or `const` where the macro puts it.
      {"    #[toolgate::attr(since(1.60), derive(Debug), must_use,)]\n    struct S;\n",
       "    #[derive(Debug)]\n    #[must_use]\n    struct S;\n"},
      {"#[toolgate::attr(since(1.60), derive(Debug))] struct S;", "#[derive(Debug)] struct S;"},
      {"#[toolgate::attr(since(1.61), const)]\n#[inline]\npub(crate) unsafe extern \"C\" fn f() "
       "{}\n",
       "#[inline]\npub(crate) const unsafe extern \"C\" fn f() {}\n"},
      {"#[toolgate::attr(before(1.61), const)]\nfn f() {}\n", "fn f() {}\n"},
      // `cfg!`, by any path.
      {"const A: bool = toolgate::cfg!(since(1.60)) && !::toolgate::cfg![before(1.60)];",
       "const A: bool = true && !false;"},
      // Inside `cfg_attr`, the condition stays.
      {"#[cfg_attr(test, toolgate::since(1.60), derive(Debug))]\nstruct S;\n",
       "#[cfg_attr(test, derive(Debug))]\nstruct S;\n"},
      {"#[cfg_attr(test, toolgate::since(1.60), toolgate::since(1.50))]\nstruct S;\n",
       "struct S;\n"},
      {"#[cfg_attr(test, toolgate::before(1.60))]\nfn f() {}\n", "#[cfg(not(test))]\nfn f() {}\n"},
      {"  #[cfg_attr(a, cfg_attr(b, toolgate::before(1.0)), inline)]\n  fn f() {}\n",
       "  #[cfg(not(all(a, b)))]\n  #[cfg_attr(a, inline)]\n  fn f() {}\n"},
      {"#[cfg_attr(test, toolgate::attr(since(1.0), derive(Debug), must_use))]\nstruct S;\n",
       "#[cfg_attr(test, derive(Debug), must_use)]\nstruct S;\n"},
      // Decided in part: the smaller selector, the attribute's name following it.
      {"#[toolgate::all(since(1.60), not(nightly))]\nfn f() {}\n",
       "#[toolgate::not(nightly)]\nfn f() {}\n"},
      {"use toolgate::all;\n#[all(since(1.60), nightly)]\nfn f() {}\n",
       "#[toolgate::nightly]\nfn f() {}\n"},
      {"use toolgate::{all, nightly as n};\n#[all(since(1.60), nightly)]\nfn f() {}\n",
       "use toolgate::nightly as n;\n#[n]\nfn f() {}\n"},
      {"#[toolgate::attr(any(before(1.2), beta), inline)]\nfn f() {}\nconst B: bool = "
       "toolgate::cfg!(all(stable, since(1.0)));\n",
       "#[toolgate::attr(beta, inline)]\nfn f() {}\nconst B: bool = toolgate::cfg!(stable);\n"},
      {"#[cfg_attr(test, toolgate::any(nightly, before(1.60)))]\nfn f() {}\n",
       "#[cfg_attr(test, toolgate::nightly)]\nfn f() {}\n"},
      // `select!`: the arm always taken becomes its tokens as written, one
      // that takes none goes, and one decided in part loses the arms never
      // taken.
      {"toolgate::select! {\n    since(1.60) => {\n        pub fn f() {}\n    }\n    _ => { pub fn "
       "f() {} }\n}\nfn g() {}\n",
       "pub fn f() {}\nfn g() {}\n"},
      {"use toolgate::select;\r\nselect! { before(1.60) => { fn f() {} } _ => { fn g() {} } }\r\n",
       "fn g() {}\r\n"},
      {"fn a() {}\ntoolgate::select! {\n    before(1.60) => { fn f() {} }\n}\nfn b() {}\n",
       "fn a() {}\nfn b() {}\n"},
      {"toolgate::select! { since(1.2) => { #[toolgate::since(1.2)] fn f() {} } }\n",
       "fn f() {}\n"},
      {"fn f() {\n    toolgate::select!(since(1.2) => { g() });\n}\n", "fn f() {\n    g();\n}\n"},
      {"toolgate::select!(since(1.2) => { fn f() {} });\n", "fn f() {}\n"},
      {"fn f() {\n    toolgate::select!(since(1.2) => { g(); m! { 1 } });\n}\n",
       "fn f() {\n    toolgate::select!(since(1.2) => { g(); m! { 1 } });\n}\n"},
      {"toolgate::select! {\n    nightly => { fn f() {} }\n    before(1.60) => { fn f() {} }\n    "
       "all(since(1.60), beta) => { fn f() {} }\n    since(1.50) => { fn f() {} }\n    _ => { fn "
       "f() {} }\n}\n",
       "toolgate::select! {\n    nightly => { fn f() {} }\n    beta => { fn f() {} }\n    _ => { "
       "fn "
       "f() {} }\n}\n"},
      {"toolgate::select! { before(1.2) => { a!(); }, nightly => { b!(); } }",
       "toolgate::select! { nightly => { b!(); } }"},
      // Attributes on the call stand for all it expands to, or for nothing:
      // neither the first item of its arm nor the next item's.
      {"#[cfg(test)]\ntoolgate::select! { since(1.60) => { fn a() {} fn b() {} } }\n",
       "#[cfg(test)]\ntoolgate::select! { since(1.60) => { fn a() {} fn b() {} } }\n"},
      {"#[cfg(test)]\ntoolgate::select! { before(1.2) => { fn a() {} } }\nfn c() {}\n",
       "#[cfg(test)]\ntoolgate::select! { before(1.2) => { fn a() {} } }\nfn c() {}\n"},
      {"/// Doc.\ntoolgate::select! { since(1.60) => { fn a() {} } }\n",
       "/// Doc.\ntoolgate::select! { since(1.60) => { fn a() {} } }\n"},
      // In an expression, as one: parentheses where its neighbours would
      // bind to a part of it; never nothing.
      {"const N: u8 = toolgate::select! { since(1.60) => { 40 + 2 } _ => { 42 } };\n",
       "const N: u8 = 40 + 2;\n"},
      {"const N: u8 = 2 * toolgate::select! { since(1.60) => { 40 + 2 } } + "
       "::toolgate::select!(since(1.6) "
       "=> { X });",
       "const N: u8 = 2 * (40 + 2) + X;"},
      // At the start of an arm of a select in an expression, a select is an
      // operand too.
      {"const N: u8 = toolgate::select! { since(1.60) => { toolgate::select! { since(1.60) => { "
       "1 + 2 } } * 2 } };\n",
       "const N: u8 = (1 + 2) * 2;\n"},
      {"const N: u8 = 1 + toolgate::select! { since(1.60) => { toolgate::select! { before(1.2) "
       "=> { 1 } } * 2 } };\n",
       "const N: u8 = 1 + (toolgate::select! { before(1.2) => { 1 } } * 2);\n"},
      // A gate's line removed at the arm's start, inside the parentheses
      // (the next line's indent is the arm's).
      {"const N: u8 = 2 * toolgate::select! { since(1.60) => {\n    #[toolgate::since(1.60)]\n"
       "    X + 1\n} };\n",
       "const N: u8 = 2 * (    X + 1);\n"},
      // A block first where a statement begins would be the statement.
      {"fn f() -> u8 { toolgate::select![since(1.56) => { { 5 } }] + 1; }\n",
       "fn f() -> u8 { ({ 5 }) + 1; }\n"},
      // A line comment last in the arm keeps its line end.
      {"const N: u8 = toolgate::select! { since(1.60) => { 1 // one\n} };\n",
       "const N: u8 = 1 // one\n;\n"},
      {"const N: u8 = 2 * toolgate::select! { since(1.60) => { 1 + 1 // two\n    } };\n",
       "const N: u8 = 2 * (1 + 1 // two\n);\n"},
      // A path from the root after `=>`, which closes no type.
      {"fn f() -> bool { match 0 { _ => ::toolgate::cfg!(since(1.60)) } }\n",
       "fn f() -> bool { match 0 { _ => true } }\n"},
      // The arms that go hold gates of their own, decided too.
      {"const N: u8 = 2 * toolgate::select![before(1.2) => { toolgate::cfg!(beta) as u8 }, "
       "since(1.60) => { 40 + toolgate::cfg!(since(1.2)) as u8 }, _ => { toolgate::select!{"
       "since(1.60) => { 1 }} }];\n",
       "const N: u8 = 2 * (40 + true as u8);\n"},
      {"fn f() -> u8 { let x = toolgate::select! { before(1.2) => { 1 } }; x }",
       "fn f() -> u8 { let x = toolgate::select! { before(1.2) => { 1 } }; x }"},
      // Imports the edits leave unused go; others stay.
      {"use toolgate::{before, since as from};\n#[from(1.60)]\nfn a() {}\n#[before(1.80)]\nfn b() "
       "{}\n",
       "use toolgate::before;\nfn a() {}\n#[before(1.80)]\nfn b() {}\n"},
      {"use std::fmt;\nuse toolgate::{\n    before,\n    since,\n    stable,\n};\n#[since(1.60)]\n"
       "fn a() {}\n#[before(1.80)]\nfn b() {}\n",
       "use std::fmt;\nuse toolgate::{\n    before,\n    stable,\n};\nfn a() "
       "{}\n#[before(1.80)]\nfn b() "
       "{}\n"},
      {"#[allow(unused_imports)]\nuse toolgate::since;\npub use toolgate::before;\nuse "
       "toolgate::*;\n#[since(1.60)]\nfn a() {}\n#[before(1.60)]\nfn b() {}\n#[stable]\nfn c() "
       "{}\n",
       "pub use toolgate::before;\nuse toolgate::*;\nfn a() {}\n#[stable]\nfn c() {}\n"},
      {"use toolgate as tg;\nuse tg::since;\n#[since(1.60)]\nfn a() {}\n", "fn a() {}\n"},
      {"use {toolgate::since, std::fmt};\n#[since(1.60)]\nfn a() {}\n",
       "use std::fmt;\nfn a() {}\n"},
      // An import goes with its doc comments, which would otherwise stand
      // on the next item, or on nothing at the end of a block.
      {"/// Gates.\n#[allow(unused)]\nuse toolgate::since;\n#[since(1.60)]\nfn a() {}\n",
       "fn a() {}\n"},
      {"mod m {\n    #[since(1.60)]\n    fn a() {}\n    /** Gates. */\n    use "
       "toolgate::since;\n}\n",
       "mod m {\n    fn a() {}\n}\n"},
      // A rewritten gate names no import that an edit takes out with its item.
      {"#[toolgate::before(1.60)]\nuse toolgate::beta;\nuse toolgate::any;\n"
       "#[any(before(1.2), beta)]\nfn f() {}\n",
       "#[toolgate::beta]\nfn f() {}\n"},
      {"#[toolgate::before(1.60)]\nuse toolgate as tg;\n#[tg::any(before(1.2), beta)]\nfn f() {}\n",
       "#[toolgate::beta]\nfn f() {}\n"},
      // The bytes around the edits stay as they were.
      {"#[toolgate::since(1.60)]\r\nfn f() {}\r\n", "fn f() {}\r\n"},
      {"\t#[toolgate::attr(since(1.60), inline, must_use)]\r\n\tfn f() {}\r\n",
       "\t#[inline]\r\n\t#[must_use]\r\n\tfn f() {}\r\n"},
      {"\xEF\xBB\xBF#[toolgate::before(1.60)]\nfn f() {}\nfn g() {}",
       "\xEF\xBB\xBF"
       "fn g() {}"},
      {"fn g() {}\r\n#[toolgate::before(1.60)]\r\nfn f() {}", "fn g() {}"},
      {"fn g() {}\n#[toolgate::since(1.60)]\nfn f() {}", "fn g() {}\nfn f() {}"},
      // Only reported: malformed, inside `macro_rules!`, from its arguments,
      // an item that cannot be told apart, an inner attribute's module.
      {"#[toolgate::since(1.7O)]\nfn f() {}\n", "#[toolgate::since(1.7O)]\nfn f() {}\n"},
      {"macro_rules! m {\n    ($v:tt) => {\n        #[toolgate::since($v)]\n        "
       "#[toolgate::since(1.60)]\n        fn f() {}\n    };\n}\n",
       "macro_rules! m {\n    ($v:tt) => {\n        #[toolgate::since($v)]\n        "
       "#[toolgate::since(1.60)]\n        fn f() {}\n    };\n}\n"},
      // A name that only a `use` inside a macro could make toolgate's.
      {"macro_rules! m { () => { use toolgate::since; } }\n#[toolgate::since(1.60)]\nfn f() {}\n"
       "#[since(1.2)]\nfn g() {}\n",
       "macro_rules! m { () => { use toolgate::since; } }\nfn f() {}\n#[since(1.2)]\nfn g() {}\n"},
      {"fn f() -> u8 {\n    #[toolgate::before(1.60)]\n    1\n}\n",
       "fn f() -> u8 {\n    #[toolgate::before(1.60)]\n    1\n}\n"},
      {"#![toolgate::before(1.60)]\nfn f() {}\n", "#![toolgate::before(1.60)]\nfn f() {}\n"},
      {"#[toolgate::attr(since(1.60), const)]\nstruct S;\n",
       "#[toolgate::attr(since(1.60), const)]\nstruct S;\n"},
      {"#[cfg_attr(test, toolgate::attr(since(1.60), const))]\nfn f() {}\n",
       "#[cfg_attr(test, toolgate::attr(since(1.60), const))]\nfn f() {}\n"},
      // Gates inside an item that goes go with it.
      {"#[toolgate::before(1.60)]\n#[toolgate::since(1.50)]\nfn f() -> bool { "
       "toolgate::cfg!(beta) }\nfn g() {}\n",
       "fn g() {}\n"},
      // Nothing is edited in a file that rustc could not read.
      {"#[toolgate::since(1.60)]\nfn f() { \"open }\n", "refused: rustc cannot read it as it is"},
  };
  for (const auto& c : cases) {
    FileFix fix;
    const std::string once = fixed(c.text, &fix);
    EXPECT_EQ(once, c.want) << c.text;
    if (fix.refused) continue;
    // Applied twice, nothing changes.
    EXPECT_EQ(fixed(once), once) << c.text;
  }
}

// Reads the file in binary mode, so that CRLF line ends reach the comparison untouched on
// platforms that translate them. A file that cannot be opened yields an empty string and no error.
std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The crates of files named as a package lays them out, for the tables
// below: src/lib.rs and the modules under src/ that its tree reaches by
// their place (`src/a/b.rs` and `src/a/b/mod.rs` are `crate::a::b`), and
// each other file a crate's root; each crate its files' indices and modules.
std::vector<std::vector<std::pair<size_t, std::string>>> crates_of(
    const std::vector<std::string>& rels) {
  std::vector<std::vector<std::pair<size_t, std::string>>> out(1);
  for (size_t k = 0; k < rels.size(); ++k) {
    const std::string& r = rels[k];
    if (r.rfind("src/", 0) != 0) {
      out.push_back({{k, "crate"}});
      continue;
    }
    std::string m = "crate";
    std::string rest = r.substr(4, r.size() - 7);  // without `src/` and `.rs`
    if (rest.size() >= 4 && rest.compare(rest.size() - 4, 4, "/mod") == 0)
      rest.resize(rest.size() - 4);
    if (rest != "lib") {
      for (size_t at = 0; at != std::string::npos;) {
        const size_t slash = rest.find('/', at);
        m += "::" + rest.substr(at, slash == std::string::npos ? slash : slash - at);
        at = slash == std::string::npos ? slash : slash + 1;
      }
    }
    out[0].emplace_back(k, m);
  }
  if (out[0].empty()) out.erase(out.begin());
  return out;
}

// The cases that tests/cli builds with rustc: each file and its `.fixed`.
TEST(Fix, AsTheFixedTwinsSay) {
  // The twins are written for a floor of 1.63, not the 1.70 of `kSettings`. A gate such as
  // `since(1.65)` is therefore still open here though it would be decided in the other tests.
  const Settings settings{Floor{63, 0}, "1.63", {"toolgate"}};
  int cases = 0;
  // Subdirectories are not entered, and the order of entries is unspecified, so no pair may depend
  // on another. A directory that cannot be opened throws, which fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(TOOLGATE_FIX_UI)) {
    // A copy, because `replace_extension` below changes the path in place while `entry.path()` is
    // still needed to read the source.
    std::filesystem::path twin = entry.path();
    // The order of the two conditions matters: the extension is checked while `twin` still names
    // the source, and only then is it rewritten, say from `a.rs` to `a.fixed`. Past this line
    // `twin` names the expected output. A source without a twin is skipped silently.
    if (twin.extension() != ".rs" || !std::filesystem::exists(twin.replace_extension(".fixed"))) {
      continue;
    }
    ++cases;
    const std::string text = contents(entry.path());
    const FileFix fix = fix_text("src/x.rs", text, settings);
    // A refusal ends the whole test here, leaving later pairs unchecked, whereas a mismatch below
    // is reported and the loop goes on.
    ASSERT_FALSE(fix.refused) << entry.path();
    const std::string once = apply_edits(text, fix.edits);
    EXPECT_EQ(once, contents(twin)) << entry.path();
    // Asks for an empty edit list and not just equal text, so an edit that replaces bytes with the
    // same bytes is caught too.
    EXPECT_TRUE(fix_text("src/x.rs", once, settings).edits.empty()) << entry.path();
  }
  EXPECT_GT(cases, 0);  // the fixtures were found
}

// The crate that tests/cli builds with rustc, fixed as one: each file and
// its `.fixed`.
TEST(Fix, AsTheCratesFixedTwinsSay) {
  const Settings settings{Floor{63, 0}, "1.63", {"toolgate"}};
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(TOOLGATE_FIX_SCOPE)) {
    if (entry.path().extension() != ".rs") continue;
    files.emplace_back("src/" + entry.path().filename().string(), contents(entry.path()));
  }
  ASSERT_GT(files.size(), 3u);  // the fixture was found
  std::vector<std::string> rels;
  for (const auto& f : files) rels.push_back(f.first);
  for (const auto& c : crates_of(rels)) {
    std::vector<FixFile> crate;
    for (const auto& [k, module] : c)
      crate.push_back(FixFile{{files[k].first, module, files[k].second}});
    const std::vector<FileFix> fix = fix_crate(crate, settings);
    for (size_t j = 0; j < c.size(); ++j) {
      const auto& f = files[c[j].first];
      std::filesystem::path twin = std::filesystem::path(TOOLGATE_FIX_SCOPE) / f.first.substr(4);
      ASSERT_FALSE(fix[j].refused) << f.first;
      EXPECT_EQ(apply_edits(f.second, fix[j].edits), contents(twin.replace_extension(".fixed")))
          << f.first;
    }
  }
}

// Files made of gates in every position, fixed: the result always reads
// as rustc would read it, and a second fix finds nothing to do.
TEST(Fix, NeverLeavesAFileUnreadable) {
  // Each fragment closes its own brackets and quotes, so they can be joined in any order and still
  // be read; that is why a refusal below counts as a failure. They need not make sense together:
  // attributes may pile up, or end the file with no item under them. LF and CRLF are mixed on
  // purpose, and two fragments end in a space so that the next one lands on the same line.
  const char* pieces[] = {
      "#[toolgate::since(1.60)]\n",
      "#[toolgate::before(1.60)]\n",
      "/// Doc.\n",
      "#[inline]\n",
      "#[cfg_attr(test, toolgate::since(1.0), toolgate::before(1.2))]\n",
      "#[cfg_attr(x, toolgate::attr(since(1.2), must_use))] ",
      "#[toolgate::attr(since(1.61), const)]\n",
      "#[toolgate::all(since(1.60), nightly)] ",
      "fn f() -> bool { toolgate::cfg!(since(1.2)) }\n",
      "pub struct S<T>(T) where T: Copy;\n",
      "impl S { #[toolgate::before(1.2)] fn g() {} fn h() {} }\n",
      "\n",
      "use toolgate::{since, before as b};\n",
      "#[b(1.2)] #[since(1.2)] mod m { #[toolgate::stable(1.2)] const C: u8 = 1; }\n",
      "macro_rules! m { () => { #[toolgate::since(1.2)] fn f() {} } }\n",
      "\r\n",
      "// note\n",
      "#[toolgate::before(1.60)]\r\nfn z() {}\r\n",
      "    #[toolgate::attr(since(1.0), inline, must_use)]\r\n    fn y() {}\r\n",
      "fn x() {} #[toolgate::before(1.0)] fn w() {}\n",
  };
  // The seed is fixed and the standard defines the output of `mt19937`, so every run builds the
  // same 2000 texts. Adding a fragment or another draw changes the texts from there on.
  std::mt19937 r(77);
  for (int i = 0; i < 2000; ++i) {
    // Every seventh text, from the first, starts with a byte order mark.
    std::string text = i % 7 == 0 ? "\xEF\xBB\xBF" : "";
    // Gives 1 to 8 fragments, so the text is never empty.
    const int n = 1 + static_cast<int>(r() % 8);
    for (int k = 0; k < n; ++k) text += pieces[r() % (sizeof pieces / sizeof *pieces)];
    // About one text in three loses its final newline. Only the `\n` is taken, so a text ending in
    // CRLF is left with a lone `\r`. The draw comes first in the condition and so happens for
    // every text, whatever it ends in.
    if (r() % 3 == 0 && !text.empty() && text.back() == '\n') text.pop_back();
    const FileFix fix = fix_text("src/lib.rs", text, kSettings);
    // Reported without stopping, so one run shows all the texts that are refused.
    if (fix.refused) {
      ADD_FAILURE() << *fix.refused << "\n" << text;
      continue;
    }
    const std::string once = apply_edits(text, fix.edits);
    Source source{once, native::lexer::lex(once).tokens, {}};
    EXPECT_TRUE(native::lexer::lex(once).errors.empty()) << text << "\n=>\n" << once;
    // The lexer alone would not notice an edit that took a `{` and left its `}`, since both are
    // valid tokens. Matching the groups does.
    EXPECT_TRUE(match_groups(source).empty()) << text << "\n=>\n" << once;
    // `rfind` from position 0 can only match at the start, which makes it a prefix test. The mark
    // must be there after the fix exactly when it was there before, even if the first item was
    // deleted.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0) == 0, once.rfind("\xEF\xBB\xBF", 0) == 0) << text;
    const bool newline = !text.empty() && text.back() == '\n';
    // When everything was deleted there is no last line to judge: `back()` on an empty string is
    // undefined, and a lone byte order mark ends in `\xBF` even if the input ended in a newline.
    if (!once.empty() && once != "\xEF\xBB\xBF") {
      EXPECT_EQ(newline, once.back() == '\n') << text << "\n=>\n" << once;
    }
    EXPECT_TRUE(fix_text("src/lib.rs", once, kSettings).edits.empty()) << text << "\n=>\n" << once;
  }
}

// A crate of several files, as (path, text): each crate that crates_of
// makes of them fixed as one; what each file becomes, or its note, `=` for a file
// left as it was.
struct CrateCase {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> want;
};

std::vector<std::string> fixed_crate(const std::vector<std::pair<std::string, std::string>>& in,
                                     std::vector<FileFix>* fixes = nullptr) {
  std::vector<std::string> rels, out(in.size());
  for (const auto& f : in) rels.push_back(f.first);
  if (fixes) fixes->assign(in.size(), FileFix{});
  for (const auto& c : crates_of(rels)) {
    std::vector<FixFile> files;
    for (const auto& [k, module] : c) files.push_back(FixFile{{in[k].first, module, in[k].second}});
    const std::vector<FileFix> fix = fix_crate(files, kSettings);
    for (size_t j = 0; j < c.size(); ++j) {
      const size_t k = c[j].first;
      out[k] =
          fix[j].refused ? "refused: " + *fix[j].refused : apply_edits(in[k].second, fix[j].edits);
      if (fixes) (*fixes)[k] = fix[j];
    }
  }
  return out;
}

TEST(Fix, NamesAreTheCratesByScope) {
  testkit::set_env("CARGO_PKG_NAME", "toolgate-tests");
  const CrateCase cases[] = {
      // Another crate's `#[before]` in another module is not toolgate's,
      // wherever toolgate's is imported.
      {{{"src/lib.rs", "mod a;\nmod b;\n"},
        {"src/a.rs", "use toolgate::before;\n\n#[before(1.60)]\npub fn old() {}\npub fn a() {}\n"},
        {"src/b.rs", "use other::before;\n\n/// Docs.\n#[before(1.60)]\npub fn kept() {}\n"}},
       {"=", "pub fn a() {}\n", "="}},
      {{{"src/lib.rs",
         "mod a {\n    use toolgate::before;\n    #[before(1.60)]\n    fn x() {}\n}\nmod b {\n    "
         "use other::before;\n    #[before(1.60)]\n    fn y() {}\n}\n"}},
       {"mod a {\n}\nmod b {\n    use other::before;\n    #[before(1.60)]\n    fn y() {}\n}\n"}},
      // A module sees none of its parent's names; a block sees its own, then
      // those around it.
      {{{"src/lib.rs",
         "use toolgate::since;\n#[since(1.60)]\nfn a() {}\nmod m {\n    #[since(1.60)]\n    fn "
         "b() {}\n}\nfn f() {\n    use other::since;\n    #[since(1.60)]\n    fn c() {}\n}\nfn "
         "g() {\n    #[since(1.60)]\n    fn d() {}\n}\n"}},
       {"fn a() {}\nmod m {\n    #[since(1.60)]\n    fn b() {}\n}\nfn f() {\n    use "
        "other::since;\n    #[since(1.60)]\n    fn c() {}\n}\nfn g() {\n    fn d() {}\n}\n"}},
      {{{"src/lib.rs",
         "fn f() {\n    use toolgate::since;\n    #[since(1.60)]\n    fn x() {}\n}\n#[since(1.60)]"
         "\nfn y() {}\n"}},
       {"fn f() {\n    fn x() {}\n}\n#[since(1.60)]\nfn y() {}\n"}},
      // A module behind a feature that reaches the import through `use
      // super::*` or `crate::` keeps it; once nothing does, it goes.
      {{{"src/lib.rs",
         "use toolgate::since;\n\n#[since(1.60)]\npub fn a() {}\n\n#[cfg(feature = \"x\")]\nmod "
         "extra;\n#[cfg(feature = \"y\")]\nmod other;\n"},
        {"src/extra.rs", "use super::*;\n\n#[since(1.80)]\npub fn b() {}\n"},
        {"src/other.rs", "#[crate::since(1.80)]\npub fn c() {}\n"}},
       {"use toolgate::since;\n\npub fn a() {}\n\n#[cfg(feature = \"x\")]\nmod "
        "extra;\n#[cfg(feature = \"y\")]\nmod other;\n",
        "=", "="}},
      {{{"src/lib.rs", "use toolgate::since;\n\n#[since(1.60)]\npub fn a() {}\n\nmod extra;\n"},
        {"src/extra/mod.rs", "use super::*;\n\n#[since(1.50)]\npub fn b() {}\n"}},
       {"pub fn a() {}\n\nmod extra;\n", "use super::*;\n\npub fn b() {}\n"}},
      // Through re-exports and globs of the crate's modules, and no further
      // than their visibility.
      {{{"src/lib.rs", "pub mod gates;\nmod m;\n"},
        {"src/gates.rs", "pub use toolgate::before as until;\n"},
        {"src/m.rs", "use crate::gates::*;\n#[until(1.60)]\nfn x() {}\nfn y() {}\n"}},
       {"=", "=", "use crate::gates::*;\nfn y() {}\n"}},
      {{{"src/lib.rs",
         "mod a {\n    use toolgate::before;\n}\nmod b {\n    use crate::a::*;\n    "
         "#[before(1.60)]\n    fn x() {}\n}\n"}},
       {"="}},
      // `#[macro_use] extern crate` at the root: every module, `cfg!` too;
      // `extern crate … as` at the root: a name for every module.
      {{{"src/lib.rs",
         "#[macro_use]\nextern crate toolgate;\nmod m {\n    #[since(1.60)]\n    fn x() {}\n    "
         "const C: bool = cfg!(since(1.60));\n}\n"}},
       {"#[macro_use]\nextern crate toolgate;\nmod m {\n    fn x() {}\n    const C: bool = "
        "true;\n}\n"}},
      {{{"src/lib.rs", "extern crate toolgate as tg;\nmod m;\n"},
        {"src/m.rs", "#[tg::since(1.60)]\nfn x() {}\n"}},
       {"=", "fn x() {}\n"}},
      {{{"src/lib.rs", "#[macro_use]\nextern crate toolgate;\nmod m;\n"},
        {"src/m.rs", "#[since(1.60)]\nfn x() {}\nconst C: bool = cfg!(before(1.60));\n"}},
       {"=", "fn x() {}\nconst C: bool = false;\n"}},
      // A name of the crate that an item shadows is not toolgate's.
      {{{"src/lib.rs",
         "mod toolgate {\n    pub use other::before;\n}\n#[toolgate::before(1.60)]\nfn x() {}\n"}},
       {"="}},
      // What only another macro reads, or what the tool cannot read, is left.
      {{{"src/lib.rs",
         "pub const S: &str = stringify!(#[toolgate::before(1.60)] fn x() {});\ncfg_if::cfg_if! "
         "{\n    if #[cfg(unix)] {\n        #[toolgate::since(1.60)]\n        fn y() {}\n    }\n}\n"
         "use other::*;\n#[since(1.60)]\nfn z() {}\n"}},
       {"="}},
      // The files of other crates (a test, an example) do not see the
      // library's names.
      {{{"src/lib.rs", "use toolgate::since;\n#[since(1.60)]\npub fn a() {}\n"},
        {"tests/t.rs", "use other::since;\n#[since(1.60)]\nfn t() {}\n"}},
       {"pub fn a() {}\n", "="}},
  };
  for (const CrateCase& c : cases) {
    std::string all;
    for (const auto& f : c.files) all += "--- " + f.first + "\n" + f.second;
    const std::vector<std::string> got = fixed_crate(c.files);
    ASSERT_EQ(got.size(), c.want.size()) << all;
    std::vector<std::pair<std::string, std::string>> again;
    for (size_t k = 0; k < got.size(); ++k) {
      const std::string want = c.want[k] == "=" ? c.files[k].second : c.want[k];
      EXPECT_EQ(got[k], want) << c.files[k].first << " of\n" << all;
      again.emplace_back(c.files[k].first, got[k]);
    }
    // Fixed again, nothing changes.
    EXPECT_EQ(fixed_crate(again), got) << all;
  }
}

// One run reaches what a second would: the gate that `attr` writes is
// decided in the same run, and the edits are those of the text as read.
TEST(Fix, OneRunIsTheFixedPoint) {
  testkit::set_env("CARGO_PKG_NAME", "toolgate-tests");
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"/// Doc.\n#[toolgate::attr(since(1.60), toolgate::before(1.50))]\npub fn f() {}\npub fn "
       "g() {}\n",
       "pub fn g() {}\n"},
      {"use toolgate::{attr, since};\n#[attr(since(1.60), since(1.50), inline)]\npub fn f() "
       "{}\n",
       "#[inline]\npub fn f() {}\n"},
      {"#[toolgate::attr(since(1.60), toolgate::attr(since(1.61), const))]\nfn f() {}\n",
       "const fn f() {}\n"},
  };
  for (const auto& c : cases) {
    FileFix fix;
    const std::string once = fixed(c.text, &fix);
    EXPECT_EQ(once, c.want) << c.text;
    EXPECT_TRUE(fix_text("src/lib.rs", once, kSettings).edits.empty()) << c.text;
    for (const Edit& e : fix.edits) {
      EXPECT_LE(e.end, std::string(c.text).size()) << c.text;
      EXPECT_LE(e.at.end, std::string(c.text).size()) << c.text;
    }
  }
  // Each edit keeps its finding, however many rounds it took: the import
  // that the second round prunes, and deletions that meet, stay apart.
  FileFix fix;
  EXPECT_EQ(fixed("use toolgate::since;\n#[since(1.60)]\nfn a() {}\n#[toolgate::before(1.60)]\n"
                  "fn b() {}\n#[toolgate::before(1.60)]\nfn c() {}\nfn d() {}\n",
                  &fix),
            "fn a() {}\nfn d() {}\n");
  std::string verdicts;
  for (const Edit& e : fix.edits) verdicts += e.verdict + " ";
  EXPECT_EQ(verdicts, "import always never never ");
}

// The second round is skipped only where it would find nothing: each case
// here looks like the edits that let it go (gates and items that go, `cfg!`
// written as `true`, selectors rewritten), yet the edits change what is read
// next, and the second round must still run and take it.
TEST(Fix, TheSecondRoundRunsWhereTheFirstChangesWhatIsRead) {
  testkit::set_env("CARGO_PKG_NAME", "toolgate-tests");
  const struct {
    const char* text;
    const char* want;
    bool uses_toolgate;
    size_t left;
  } cases[] = {
      // The import that only the gate reached through.
      {"use toolgate::since;\n#[since(1.60)]\nfn f() {}\n#[toolgate::since(1.80)]\nfn g() {}\n",
       "fn f() {}\n#[toolgate::since(1.80)]\nfn g() {}\n", true, 0},
      // A `#` that the gate between stood apart from its `[…]`: an attribute
      // once the gate goes, and the item under it goes too.
      {"# #[toolgate::since(1.60)] [toolgate::before(1.60)] fn f() {}\n#[toolgate::since(1.80)]\n"
       "fn g() {}\n",
       "#[toolgate::since(1.80)]\nfn g() {}\n", true, 0},
      // No gate stays: the file no longer reaches toolgate.
      {"#[toolgate::since(1.60)]\nfn f() {}\n", "fn f() {}\n", false, 0},
      {"fn f() -> bool { toolgate::cfg!(since(1.60)) }\n", "fn f() -> bool { true }\n", false, 0},
      // A malformed gate inside an item that goes is no longer left.
      {"#[toolgate::before(1.60)]\nfn f() {\n    #[toolgate::since(x)]\n    fn g() {}\n}\n"
       "#[toolgate::since(1.80)]\nfn h() {}\n",
       "#[toolgate::since(1.80)]\nfn h() {}\n", true, 0},
      // A malformed gate beside: left, said where it stands in the text as read.
      {"#[toolgate::since(1.60)]\nfn f() {}\n#[toolgate::since(x)]\nfn g() {}\n",
       "fn f() {}\n#[toolgate::since(x)]\nfn g() {}\n", true, 1},
  };
  for (const auto& c : cases) {
    FileFix fix;
    const std::string once = fixed(c.text, &fix);
    EXPECT_EQ(once, c.want) << c.text;
    EXPECT_EQ(fix.uses_toolgate, c.uses_toolgate) << c.text;
    ASSERT_EQ(fix.left.size(), c.left) << c.text;
    if (c.left) {
      EXPECT_EQ(fix.left[0].at.begin, std::string(c.text).find("(x)") + 1) << c.text;
    }
    EXPECT_TRUE(fix_text("src/lib.rs", once, kSettings).edits.empty()) << c.text;
  }
  // The gate that goes in one file was the only path through another file's
  // import: that import goes in the second round.
  const std::vector<std::string> got = fixed_crate(
      {{"src/lib.rs", "use toolgate::since;\nmod m;\n"},
       {"src/m.rs", "#[crate::since(1.60)]\nfn f() {}\n#[toolgate::since(1.80)]\nfn g() {}\n"}});
  EXPECT_EQ(got, (std::vector<std::string>{"mod m;\n",
                                           "fn f() {}\n#[toolgate::since(1.80)]\nfn g() {}\n"}));
}

// The fix of a file by itself gives the audit of it from its own reading:
// what audit_alone finds and counts, and what the crate needs to tell
// whether it resolves alone; a file that rustc cannot read is left to the
// audit, which reads it its own way.
TEST(Fix, AloneIsTheAuditsReadingToo) {
  testkit::set_env("CARGO_PKG_NAME", "toolgate-tests");
  const struct {
    const char* module;
    const char* text;
  } cases[] = {
      {"crate",
       "use toolgate::since;\n#[since(1.60)]\nfn a() {}\n#[toolgate::before(1.60)]\nfn b() {}\n"
       "#[toolgate::any(since(1.60), nightly)]\nfn c() {}\n#[toolgate::all(since(1.56), "
       "nightly)]\nfn d() {}\n"},
      {"crate", "#[macro_use]\nextern crate toolgate as tg;\n#[since(1.60)]\nfn a() {}\n"},
      {"crate::a", "use super::*;\n#[since(1.60)]\nfn a() {}\n#[toolgate::since(x)]\nfn b() {}\n"},
      {"crate::a",
       "macro_rules! m { ($v:tt) => { #[toolgate::since($v)] fn f() {} } }\nm!(1.60);\n"},
  };
  for (const auto& c : cases) {
    FixFile file;
    file.rel = "src/a.rs";
    file.module = c.module;
    file.text = c.text;
    const FixedAlone alone = fix_alone(file, kSettings);
    const FileAudit want = audit_alone("src/a.rs", c.module, c.text, kSettings);
    ASSERT_TRUE(alone.audit) << c.text;
    const FileAudit& got = *alone.audit;
    EXPECT_EQ(got.gates, want.gates) << c.text;
    EXPECT_EQ(got.unresolved, want.unresolved) << c.text;
    ASSERT_EQ(got.findings.size(), want.findings.size()) << c.text;
    for (size_t i = 0; i < got.findings.size(); ++i) {
      EXPECT_EQ(got.findings[i].at.begin, want.findings[i].at.begin) << c.text;
      EXPECT_EQ(got.findings[i].message, want.findings[i].message) << c.text;
    }
    EXPECT_EQ(got.leaning.outside, want.leaning.outside) << c.text;
    EXPECT_EQ(got.leaning.macro_use, want.leaning.macro_use) << c.text;
    EXPECT_EQ(got.leaning.names, want.leaning.names) << c.text;
    EXPECT_EQ(got.preludes.macro_use, want.preludes.macro_use) << c.text;
    EXPECT_EQ(got.preludes.names, want.preludes.names) << c.text;
    EXPECT_EQ(alone.fix.edits.size(), fix_crate({file}, kSettings)[0].edits.size()) << c.text;
  }
  FixFile broken;
  broken.rel = "src/a.rs";
  broken.module = "crate";
  broken.text = "#[toolgate::since(1.60)]\nfn a() { \"\n";
  const FixedAlone alone = fix_alone(broken, kSettings);
  EXPECT_FALSE(alone.audit);
  EXPECT_TRUE(alone.fix.refused);
  EXPECT_TRUE(alone.fix.edits.empty());
}

// A file that two crates compile, each with its own names: what both edit
// alike is edited; a gate that one reads as toolgate's and the other not is
// left in both, with the imports it needs in each (the lib's `before`),
// while each crate's unused imports go; a fixed point in one run.
TEST(Fix, AFileOfTwoCratesIsEditedWhereTheyAgree) {
  const std::string shared =
      "use super::*;\n#[since(1.50)]\npub fn both() {}\n#[before(1.50)]\npub fn apart() {}\n";
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"lib.rs", "use toolgate::{before, since};\n#[path = \"m.rs\"]\npub mod m;\n"},
      {"x.rs", "use other::before;\nuse toolgate::since;\n#[path = \"m.rs\"]\nmod m;\n"},
      {"m.rs", shared}};
  auto run = [](const std::vector<std::pair<std::string, std::string>>& in) {
    std::vector<SharedCrate> crates(2, SharedCrate{{}, {}, kSettings});
    for (size_t c = 0; c < 2; ++c) {
      for (size_t id : {c, size_t{2}}) {
        FixFile f;
        f.rel = in[id].first;
        f.module = id == 2 ? "crate::m" : "crate";
        f.text = in[id].second;
        crates[c].files.push_back(std::move(f));
        crates[c].ids.push_back(id);
      }
    }
    return fix_crates(crates, 3, {"", "", "`lib.rs`, `x.rs`"});
  };
  const std::vector<FileFix> fixes = run(texts);
  std::vector<std::pair<std::string, std::string>> fixed;
  for (size_t id = 0; id < 3; ++id) {
    ASSERT_FALSE(fixes[id].refused) << texts[id].first;
    fixed.emplace_back(texts[id].first, apply_edits(texts[id].second, fixes[id].edits));
  }
  EXPECT_EQ(fixed[0].second, "use toolgate::before;\n#[path = \"m.rs\"]\npub mod m;\n");
  EXPECT_EQ(fixed[1].second, "use other::before;\n#[path = \"m.rs\"]\nmod m;\n");
  EXPECT_EQ(fixed[2].second,
            "use super::*;\npub fn both() {}\n#[before(1.50)]\npub fn apart() {}\n");
  ASSERT_EQ(fixes[2].left.size(), 1u);
  EXPECT_EQ(fixes[2].left[0].at.begin, shared.find("#[before"));
  EXPECT_EQ(fixes[2].left[0].why,
            "the crates that compile this file (`lib.rs`, `x.rs`) do not read this gate alike");
  for (const FileFix& f : run(fixed)) EXPECT_TRUE(f.edits.empty());
}

TEST(Fix, SaysWhatItLeaves) {
  FileFix fix;
  fixed(
      "macro_rules! m { () => { #[toolgate::since(1.60)] fn f() {} } }\n#[toolgate::since(x)] "
      "fn g() {}\nfn h() { #[toolgate::before(1.60)] 1; }",
      &fix);
  std::string got;
  for (const Left& l : fix.left) got += std::to_string(l.at.begin) + " " + l.why + "\n";
  EXPECT_EQ(got,
            "25 inside a `macro_rules!` body, which only its expansions decide\n"
            "82 expected rustc release number like 1.31, or nightly date like 2020-02-25\n"
            "105 the item under it could not be told apart from what follows\n");
  EXPECT_TRUE(fix.uses_toolgate);
  // A `cfg_attr` left whole for one gate: its other decided gates are said
  // to be left too.
  const std::string whole =
      "#[cfg_attr(test, toolgate::attr(since(1.60), const), toolgate::since(1.60))]\nfn f() {}\n";
  EXPECT_EQ(fixed(whole, &fix), whole);
  got.clear();
  for (const Left& l : fix.left) got += std::to_string(l.at.begin) + " " + l.why + "\n";
  EXPECT_EQ(got,
            "17 `const` under `cfg_attr` has no attribute to stand for it\n"
            "53 in a `cfg_attr` that stays as it is for another gate in it\n");
  fixed("use toolgate::since;\n#[since(1.2)]\nfn f() {}\n", &fix);
  EXPECT_FALSE(fix.uses_toolgate);
  // A select that would become nothing where an expression must stand.
  fixed("fn f() -> u8 { 1 + toolgate::select! { before(1.2) => { 1 } } }", &fix);
  ASSERT_EQ(fix.left.size(), 1u);
  EXPECT_EQ(fix.left[0].at.begin, 19u);
  EXPECT_EQ(fix.left[0].why, "in expression position, where `select!` cannot become nothing");
  // Another macro's data, and names that only what the tool cannot read
  // could make toolgate's.
  fixed(
      "const S: &str = stringify!(#[toolgate::before(1.60)] fn x() {});\nm! { use "
      "toolgate::since; }\n#[since(1.60)]\nfn y() {}\nmod n {\n    use other::*;\n    "
      "#[before(1.60)]\n    fn z() {}\n}\n",
      &fix);
  got.clear();
  for (const Left& l : fix.left) got += std::to_string(l.at.begin) + " " + l.why + "\n";
  EXPECT_EQ(got,
            "27 inside a call of `stringify!`, whose tokens are that macro's to read\n"
            "93 its name may come from a `use` inside a macro's call, which only that macro "
            "reads\n"
            "148 its name may come from a glob import of what the tool does not read\n");
  // A bare `cfg!` is the standard library's through an unread glob, unless
  // `#[macro_use]` would make it toolgate's.
  for (const bool macro_use : {false, true}) {
    const std::string text =
        std::string(macro_use ? "#[macro_use]\nextern crate toolgate;\n" : "") +
        "use other::*;\nconst C: bool = cfg!(since(1.60));\n";
    EXPECT_EQ(fixed(text, &fix), text);
    EXPECT_EQ(fix.left.size(), macro_use ? 1u : 0u) << text;
  }
  // A select decided arm by arm has a finding for each arm: what is left
  // of it is said of the whole call, which holds them all.
  const std::string data =
      "m! { toolgate::select! { before(1.2) => { a } nightly => { b } since(1.60) => { c } } }\n";
  EXPECT_EQ(fixed(data, &fix), data);
  ASSERT_EQ(fix.left.size(), 1u);
  EXPECT_EQ(fix.left[0].at.begin, 5u);
  EXPECT_EQ(fix.left[0].at.end, data.size() - 3);
  EXPECT_EQ(fix.left[0].why, "inside a call of `m!`, whose tokens are that macro's to read");
}

TEST(Fix, DryRunDiffsAsGitTakesThem) {
  const struct {
    const char* text;
    // The hunks only; the three header lines are put in front in the loop. A kept line shows as
    // removed and added when its own bytes change: `fn kept() {}` gains the byte order mark, and
    // `fn g() {}` loses its CRLF.
    const char* diff;
  } cases[] = {
      {"\xEF\xBB\xBF#[toolgate::before(1.60)]\nfn gone() {}\nfn kept() {}\n",
       "@@ -1,3 +1 @@\n-\xEF\xBB\xBF#[toolgate::before(1.60)]\n-fn gone() {}\n-fn kept() {}\n"
       "+\xEF\xBB\xBF"
       "fn kept() {}\n"},
      {"a\nb\nc\nd\ne\n#[toolgate::since(1.60)]\nfn f() {}\n",
       "@@ -3,5 +3,4 @@\n c\n d\n e\n-#[toolgate::since(1.60)]\n fn f() {}\n"},
      {"fn g() {}\r\n#[toolgate::before(1.60)]\r\nfn f() {}",
       "@@ -1,3 +1 @@\n-fn g() {}\r\n-#[toolgate::before(1.60)]\r\n-fn f() {}\n\\ No newline at "
       "end "
       "of file\n+fn g() {}\n\\ No newline at end of file\n"},
  };
  for (const auto& c : cases) {
    const FileFix fix = fix_text("src/lib.rs", c.text, kSettings);
    const std::string head =
        "diff --git a/src/lib.rs b/src/lib.rs\n--- a/src/lib.rs\n+++ b/src/lib.rs\n";
    EXPECT_EQ(unified_diff("src/lib.rs", c.text, fix.edits), head + c.diff) << c.text;
  }
}

TEST(Vcs, ReadsGitStatusAsCargoFixDoes) {
  using namespace std::string_literals;
  const std::map<std::string, FileState> states = parse_status(
      " M src/a.rs\0M  src/b.rs\0MM src/c.rs\0?? src/d.rs\0R  src/new.rs\0src/old.rs\0!! "
      "src/e.rs\0A  src/f.rs\0"s);
  const std::map<std::string, FileState> want = {
      {"src/a.rs", FileState::Dirty},    {"src/b.rs", FileState::Staged},
      {"src/c.rs", FileState::Dirty},    {"src/d.rs", FileState::Untracked},
      {"src/new.rs", FileState::Staged}, {"src/e.rs", FileState::Ignored},
      {"src/f.rs", FileState::Staged}};
  EXPECT_EQ(states, want);
  const std::vector<std::pair<std::string, FileState>> files = {{"src/a.rs", FileState::Dirty},
                                                                {"src/b.rs", FileState::Staged},
                                                                {"src/g.rs", FileState::Clean}};
  const std::optional<std::string> no = refusal(files, Allowed{});
  ASSERT_TRUE(no);
  EXPECT_NE(no->find("pass `--allow-dirty`"), std::string::npos);
  EXPECT_NE(no->find("  * src/a.rs (dirty)\n  * src/b.rs (staged)\n"), std::string::npos);
  EXPECT_EQ(no->find("src/g.rs"), std::string::npos);
  EXPECT_FALSE(refusal(files, Allowed{true, false}));
  const std::optional<std::string> staged = refusal(files, Allowed{false, true});
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->find("src/b.rs"), std::string::npos);
  EXPECT_FALSE(refusal({files[1]}, Allowed{false, true}));
}

TEST(Fix, OverlappingEditsAreRefusedNotMerged) {
  // Builds an edit over the half-open byte range from `b` to `e`. An empty `with` makes it a
  // deletion, and `b == e` an insertion.
  auto edit = [](uint32_t b, uint32_t e, const char* with) { return Edit{b, e, with, "", {b, e}}; };
  // A deletion takes what lies inside it, and joins deletions it meets.
  std::optional<std::vector<Edit>> n =
      normalize({edit(10, 20, "x"), edit(0, 30, ""), edit(25, 40, ""), edit(50, 50, "const ")});
  ASSERT_TRUE(n);
  // Deletions 0 to 30 and 25 to 40 become one from 0 to 40, the replacement at 10 to 20 disappears
  // inside it, and the insertion at 50 stays. The size is asserted first because the lines below
  // index the result.
  ASSERT_EQ(n->size(), 2u);
  EXPECT_EQ((*n)[0].begin, 0u);
  EXPECT_EQ((*n)[0].end, 40u);
  EXPECT_EQ((*n)[1].begin, 50u);
  // Two replacements over the same bytes cannot both be right.
  EXPECT_FALSE(normalize({edit(0, 10, "a"), edit(5, 15, "b")}));
  // Absorbing works one way only: a deletion lying inside a replacement is refused, not dropped.
  EXPECT_FALSE(normalize({edit(0, 10, "a"), edit(5, 8, "")}));
  // Offsets refer to the original text and do not shift as earlier edits change its length: `b`
  // becomes `X`, `-` goes in before `e`, and `f` is dropped.
  EXPECT_EQ(apply_edits("abcdef", {edit(1, 2, "X"), edit(4, 4, "-"), edit(5, 6, "")}), "aXcd-e");
}

}  // namespace
}  // namespace cli
}  // namespace toolgate
