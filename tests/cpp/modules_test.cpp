// Which files each target compiles, and which package owns each. Every
// layout in the tables was built as a crate and compiled with rustc 1.63 and
// stable, whose dep-info lists the files they read: the rows say what they
// read, for every configuration at once where a cfg or a macro decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include "cargo/files.h"
#include "cargo/modules.h"
#include "cargo/owners.h"
#include "cargo/package.h"  // compare_paths
#include "scratch.h"

namespace toolgate {
namespace cli {
namespace {

namespace fs = std::filesystem;
using testkit::Scratch;

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Files as the experiments wrote them: `=== path` starts each one.
void lay_out(const fs::path& root, const std::string& spec) {
  fs::path file;
  std::string text;
  size_t from = 0;
  while (from < spec.size()) {
    size_t end = spec.find('\n', from);
    if (end == std::string::npos) end = spec.size();
    const std::string line = spec.substr(from, end - from);
    from = end + 1;
    if (line.rfind("=== ", 0) == 0) {
      if (!file.empty()) put(root / file, text);
      file = line.substr(4);
      text.clear();
    } else if (!file.empty()) {
      text += line + "\n";
    }
  }
  if (!file.empty()) put(root / file, text);
}

LoadedFile read_disk(const fs::path& path) {
  LoadedFile out;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return out;
  out.real = fs::weakly_canonical(path, ec);
  if (!fs::is_regular_file(status)) {
    out.status = LoadedFile::Status::Refused;
    out.why = "not a regular file";
    return out;
  }
  std::ifstream in(path, std::ios::binary);
  out.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  out.status = LoadedFile::Status::Read;
  return out;
}

Reader disk() {
  return Reader{[](const fs::path& p) {
                  std::error_code ec;
                  return fs::exists(fs::status(p, ec));
                },
                read_disk};
}

// A package as cargo metadata gives it; `rust_version` none when null.
Package package(const std::string& name, const fs::path& root, const char* rust_version,
                std::vector<fs::path> targets, std::vector<bool> build,
                std::vector<Dependency> deps) {
  Package p;
  p.name = name;
  p.root = root;
  if (rust_version) p.rust_version = rust_version;
  p.targets = std::move(targets);
  p.build_script = std::move(build);
  p.toolgate = std::move(deps);
  return p;
}

// A workspace at `root` of `members`, each of them asked for.
Loaded loaded_of(const fs::path& root, std::vector<Package> members) {
  Loaded loaded;
  loaded.base = root;
  loaded.workspace_root = root;
  loaded.members = std::move(members);
  loaded.packages = loaded.members;
  return loaded;
}

std::string rel(const fs::path& p, const fs::path& root) {
  return p.lexically_relative(root).generic_string();
}

std::string joined(std::vector<std::string> items, const char* between, bool sort) {
  if (sort) std::sort(items.begin(), items.end());
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : between) + s;
  return out;
}

// What the tree reached, sorted: a file only a macro's call reaches is
// marked `(macro)`, one read as data `(data)`.
std::string reached(const ModuleTree& tree, const fs::path& root) {
  std::vector<std::string> items;
  for (const ModuleFile& f : tree.files) {
    items.push_back(rel(f.path, root) + (f.editable ? "" : "(macro)"));
  }
  for (const DataFile& d : tree.data) items.push_back(rel(d.path, root) + "(data)");
  return joined(items, " ", true);
}

std::string notes(const ModuleTree& tree, const fs::path& root) {
  std::vector<std::string> items;
  for (const TreeNote& n : tree.notes)
    items.push_back(rel(n.file, root) + ": " + note_text(n, root));
  return joined(items, "; ", false);
}

struct Layout {
  const char* name;
  const char* root;
  const char* files;
  const char* reached;
};

// Files that rustc does not read stand beside those it does, where a wrong
// rule would take them.
const Layout kLayouts[] = {
    {"x.rs or x/mod.rs; a.rs owns a/", "src/lib.rs", R"rs(
=== src/lib.rs
mod a; mod d;
=== src/a.rs
mod b;
=== src/a/b.rs
mod c;
=== src/a/b/c.rs
=== src/d/mod.rs
mod e;
=== src/d/e.rs
=== src/b.rs
=== src/d/d/e.rs
)rs",
     "src/a.rs src/a/b.rs src/a/b/c.rs src/d/e.rs src/d/mod.rs src/lib.rs"},
    {"a file loaded by #[path] owns its folder", "src/lib.rs", R"rs(
=== src/lib.rs
#[path = "p/q.rs"] mod m;
=== src/p/q.rs
mod r;
=== src/p/r.rs
=== src/p/q/r.rs
)rs",
     "src/lib.rs src/p/q.rs src/p/r.rs"},
    {"#[path] at the top of a.rs is from a.rs's folder", "src/lib.rs", R"rs(
=== src/lib.rs
mod a;
=== src/a.rs
#[path = "foo.rs"] mod c;
#[path = "../up.rs"] mod up;
=== src/foo.rs
=== src/a/foo.rs
=== up.rs
)rs",
     "src/a.rs src/foo.rs src/lib.rs up.rs"},
    {"#[path] inside an inline module, in mod-rs and non-mod-rs files", "src/lib.rs", R"rs(
=== src/lib.rs
mod a; mod d; mod top { #[path = "o.rs"] mod inner; }
=== src/a.rs
mod inl { #[path = "o.rs"] mod inner; }
=== src/a/inl/o.rs
=== src/inl/o.rs
=== src/d/mod.rs
mod inl { #[path = "o.rs"] mod inner; }
=== src/d/inl/o.rs
=== src/top/o.rs
=== src/o.rs
)rs",
     "src/a.rs src/a/inl/o.rs src/d/inl/o.rs src/d/mod.rs src/lib.rs src/top/o.rs"},
    {"inline modules add their folders", "src/lib.rs", R"rs(
=== src/lib.rs
mod a; mod m { mod x; mod n { mod y; } }
=== src/m/x.rs
=== src/m/n/y.rs
=== src/a.rs
mod m { mod x; mod o { #[path = "p"] mod i { mod x; } } }
=== src/a/m/x.rs
=== src/a/m/o/p/x.rs
=== src/x.rs
=== src/m/y.rs
)rs",
     "src/a.rs src/a/m/o/p/x.rs src/a/m/x.rs src/lib.rs src/m/n/y.rs src/m/x.rs"},
    {"#[path] on an inline module is from the file's folder, a.rs's a/ left out", "src/lib.rs",
     R"rs(
=== src/lib.rs
mod a; mod d; #[path = "pd"] mod m { mod x; }
=== src/pd/x.rs
=== src/a.rs
#[path = "ad"] mod m { mod x; #[path = "w.rs"] mod w; }
=== src/ad/x.rs
=== src/ad/w.rs
=== src/a/ad/x.rs
=== src/a/ad/w.rs
=== src/d/mod.rs
#[path = "dd"] mod m { mod x; }
=== src/d/dd/x.rs
)rs",
     "src/a.rs src/ad/w.rs src/ad/x.rs src/d/dd/x.rs src/d/mod.rs src/lib.rs src/pd/x.rs"},
    {"in a block, #[path] is from the module's folder, a.rs's a/ left out", "src/lib.rs", R"rs(
=== src/lib.rs
mod a;
=== src/a.rs
fn f() { #[path = "bp.rs"] mod m; }
fn g() { mod inl { #[path = "bi.rs"] mod m; } }
fn h() { #[path = "bd"] mod m { mod x; } }
const C: u8 = { #[path = "bc.rs"] mod m; 0 };
mod k { fn f() { #[path = "kb.rs"] mod m; } }
=== src/a/k/kb.rs
=== src/k/kb.rs
=== src/bp.rs
=== src/a/bp.rs
=== src/inl/bi.rs
=== src/a/inl/bi.rs
=== src/bd/x.rs
=== src/a/bd/x.rs
=== src/bc.rs
)rs",
     "src/a.rs src/a/k/kb.rs src/bc.rs src/bd/x.rs src/bp.rs src/inl/bi.rs src/lib.rs"},
    {"an included file's mods are from its own folder; its items the includer's", "src/lib.rs",
     R"rs(
=== src/lib.rs
mod a;
include!("inc/i.rs");
mod m { include!("inc/j.rs"); }
include!(r"inc/raw.rs",);
=== src/inc/i.rs
mod im;
#[path = "ip.rs"] mod ip;
include!("deeper/k.rs");
mod q { mod r; }
=== src/inc/im.rs
=== src/inc/ip.rs
=== src/inc/deeper/k.rs
=== src/inc/q/r.rs
=== src/inc/j.rs
mod jm;
=== src/inc/jm.rs
=== src/a.rs
include!("inc/ai.rs");
=== src/inc/ai.rs
mod am;
=== src/inc/am.rs
=== src/inc/raw.rs
=== src/im.rs
=== src/ip.rs
=== src/m/jm.rs
=== src/a/am.rs
=== src/inc/ai/am.rs
)rs",
     "src/a.rs src/inc/ai.rs src/inc/am.rs src/inc/deeper/k.rs src/inc/i.rs src/inc/im.rs "
     "src/inc/ip.rs src/inc/j.rs src/inc/jm.rs src/inc/q/r.rs src/inc/raw.rs src/lib.rs"},
    {"raw identifiers, visibility, doc comments and escapes", "src/lib.rs", R"rs(
=== src/lib.rs
mod r#async; mod a;
#[path = "b.rs"] pub(crate) mod b;
#[path = "c.rs"]
/// a doc comment between
#[allow(dead_code)]
pub(in crate) mod c;
#[path = "e\u{78}.rs"] mod esc;
#[path = r"raw.rs"] mod raw;
=== src/async.rs
=== src/a.rs
mod r#match;
=== src/a/match.rs
=== src/b.rs
=== src/c.rs
=== src/ex.rs
=== src/raw.rs
)rs",
     "src/a.rs src/a/match.rs src/async.rs src/b.rs src/c.rs src/ex.rs src/lib.rs src/raw.rs"},
    {"a crate root in src/bin/ owns its folder", "src/bin/x.rs", R"rs(
=== src/bin/x.rs
mod y;
=== src/bin/y.rs
=== src/bin/x/y.rs
)rs",
     "src/bin/x.rs src/bin/y.rs"},
    {"main.rs in src/bin/z/", "src/bin/z/main.rs", R"rs(
=== src/bin/z/main.rs
mod w;
=== src/bin/z/w.rs
=== src/bin/z/main/w.rs
)rs",
     "src/bin/z/main.rs src/bin/z/w.rs"},
    // rustc reads u.rs, nested.rs, first.rs and cd/y.rs where unix holds, m.rs,
    // p.rs, q.rs and i/c/y.rs where it does not, b.rs and i.rs everywhere;
    // a.rs and gone.rs nowhere (`any()` never holds), which the tree cannot
    // tell.
    {"cfg and cfg_attr: every configuration's file", "src/lib.rs", R"rs(
=== src/lib.rs
#[cfg_attr(unix, path = "u.rs")] mod m;
#[cfg_attr(any(), path = "a.rs")] #[path = "b.rs"] #[path = "c.rs"] mod o;
#[cfg_attr(unix, allow(dead_code), cfg_attr(unix, path = "nested.rs"))] mod p;
#[cfg_attr(unix, path = "first.rs", path = "second.rs")] mod q;
#[cfg(any())] mod gone;
mod i;
=== src/u.rs
=== src/m.rs
=== src/a.rs
=== src/b.rs
=== src/c.rs
=== src/nested.rs
=== src/p.rs
=== src/first.rs
=== src/second.rs
=== src/q.rs
=== src/gone.rs
=== src/i.rs
#[cfg_attr(unix, path = "cd")] mod c { mod y; }
=== src/cd/y.rs
=== src/i/c/y.rs
)rs",
     "src/a.rs src/b.rs src/cd/y.rs src/first.rs src/gone.rs src/i.rs src/i/c/y.rs src/lib.rs "
     "src/m.rs src/nested.rs src/p.rs src/q.rs src/u.rs"},
    // rustc on Linux reads unix.rs, unix/deep.rs and a/au.rs, and never.rs,
    // which the tree does not follow into a `macro_rules!` body.
    {"another macro's call: read, marked; macro_rules! bodies: not followed", "src/lib.rs",
     R"rs(
=== src/lib.rs
macro_rules! cfg_if { ($($t:tt)*) => { cfg_if_inner!{$($t)*} } }
macro_rules! cfg_if_inner {
    (if #[cfg($m:meta)] { $($i:item)* } else { $($e:item)* }) => {
        #[cfg($m)] cfg_if_inner!{@ $($i)*} #[cfg(not($m))] cfg_if_inner!{@ $($e)*}
    };
    (@ $($i:item)*) => { $($i)* };
}
macro_rules! hidden { () => { mod never; } }
hidden!();
cfg_if! { if #[cfg(unix)] { mod unix; } else { mod other; } }
mod a;
=== src/unix.rs
mod deep;
=== src/unix/deep.rs
=== src/other.rs
=== src/never.rs
=== src/a.rs
cfg_if! { if #[cfg(unix)] { mod au; } else { mod ao; } }
=== src/a/au.rs
=== src/a/ao.rs
)rs",
     "src/a.rs src/a/ao.rs(macro) src/a/au.rs(macro) src/lib.rs src/other.rs(macro) "
     "src/unix.rs(macro) src/unix/deep.rs(macro)"},
    // a.rs is read twice by rustc, as `a` (owning src/a/) and as `b` (owning
    // src/).
    {"a file reached both ways is editable, and so is what it declares outside the macro",
     "src/lib.rs", R"rs(
=== src/lib.rs
macro_rules! items { ($($i:item)*) => { $($i)* } }
items! { mod a; }
#[path = "a.rs"] mod b;
=== src/a.rs
mod c;
=== src/c.rs
=== src/a/c.rs
)rs",
     "src/a.rs src/a/c.rs(macro) src/c.rs src/lib.rs"},
    {"comments and strings declare nothing; include_str! and include_bytes! read data",
     "src/lib.rs", R"rs(
=== src/lib.rs
#![doc = include_str!("../README.md")]
// mod line;
/* mod block; /* nested */ mod still; */
const S: &str = "mod string;";
const R: &str = r##"mod raw; "# mod raw2;"##;
/// mod doc;
static B: &[u8] = include_bytes!("bytes.rs");
mod real;
=== README.md
=== src/bytes.rs
=== src/real.rs
const T: &str = include_str!("data.rs");
=== src/data.rs
=== src/line.rs
=== src/block.rs
=== src/still.rs
=== src/string.rs
=== src/raw.rs
=== src/raw2.rs
=== src/doc.rs
)rs",
     "README.md(data) src/bytes.rs(data) src/data.rs(data) src/lib.rs src/real.rs"},
};

TEST(ModuleTree, FindsTheFilesRustcReads) {
  for (const Layout& l : kLayouts) {
    const Scratch scratch("modules");
    lay_out(scratch.root(), l.files);
    const ModuleTree tree = module_tree(scratch.root() / l.root, disk());
    EXPECT_EQ(reached(tree, scratch.root()), l.reached) << l.name;
    EXPECT_EQ(notes(tree, scratch.root()), "") << l.name;
  }
}

struct Broken {
  const char* name;
  const char* files;
  const char* notes;
  const char* reached;
};

// What rustc refuses, or what the tree cannot follow, is a note; the rest
// of the crate is still read.
const Broken kBroken[] = {
    {"a missing file", R"rs(
=== src/lib.rs
mod gone;
#[path = "p.rs"] mod p;
#[cfg(test)] mod t;
include!("i.rs");
mod here;
=== src/here.rs
)rs",
     "src/lib.rs: file not found for module `gone`: src/gone.rs, src/gone/mod.rs; "
     "src/lib.rs: file not found for module `t`: src/t.rs, src/t/mod.rs (under a cfg, a cfg_attr "
     "or a macro call: rustc may not need it); "
     "src/lib.rs: file not found for module `p`: src/p.rs; "
     "src/lib.rs: file not found for `include!`: src/i.rs",
     "src/here.rs src/lib.rs"},
    {"x.rs and x/mod.rs both", R"rs(
=== src/lib.rs
mod x;
=== src/x.rs
=== src/x/mod.rs
)rs",
     "src/lib.rs: file for module `x` found at both src/x.rs and src/x/mod.rs", "src/lib.rs"},
    {"circular modules", R"rs(
=== src/lib.rs
#[path = "lib.rs"] mod again;
mod a;
=== src/a.rs
#[path = "b.rs"] mod b;
=== src/b.rs
#[path = "a.rs"] mod a;
include!("b.rs");
)rs",
     "src/lib.rs: circular modules: src/lib.rs -> src/lib.rs; "
     "src/b.rs: circular modules: src/a.rs -> src/b.rs -> src/a.rs; "
     "src/b.rs: circular modules: src/b.rs -> src/b.rs",
     "src/a.rs src/b.rs src/lib.rs"},
    {"a file module in a block", R"rs(
=== src/lib.rs
fn f() { mod x; }
fn g() { mod inl { mod y; } }
=== src/x.rs
=== src/inl/y.rs
)rs",
     "src/lib.rs: cannot declare a file module inside a block unless it has a path attribute: `x` "
     "not followed; src/lib.rs: cannot declare a file module inside a block unless it has a path "
     "attribute: `y` not followed",
     "src/lib.rs"},
    {"paths that are no string literal", R"rs(
=== src/lib.rs
include!(concat!(env!("OUT_DIR"), "/generated.rs"));
#[path = concat!("a", ".rs")] mod a;
include!("x.rs" "y.rs");
=== src/a.rs
)rs",
     "src/lib.rs: `include!` of something else than a string literal is not followed; "
     "src/lib.rs: a `#[path]` that is not a string literal is not followed; "
     "src/lib.rs: `include!` of something else than a string literal is not followed",
     "src/lib.rs"},
};

TEST(ModuleTree, NotesWhatRustcRefusesAndGoesOn) {
  for (const Broken& b : kBroken) {
    const Scratch scratch("modules-broken");
    lay_out(scratch.root(), b.files);
    const ModuleTree tree = module_tree(scratch.root() / "src/lib.rs", disk());
    EXPECT_EQ(notes(tree, scratch.root()), b.notes) << b.name;
    EXPECT_EQ(reached(tree, scratch.root()), b.reached) << b.name;
  }
}

TEST(ModuleTree, KnowsEachFilesModulesAndInlineModules) {
  const Scratch scratch("modules-paths");
  const std::string main =
      "mod m { include!(\"inc/j.rs\"); pub mod n { } }\n"
      "#[path = \"p/q.rs\"] mod pq;\n"
      "#[path = \"p/q.rs\"] mod again;\n";
  lay_out(scratch.root(), std::string("=== src/main.rs\n") + main + R"rs(
=== src/inc/j.rs
=== src/p/q.rs
pub mod r;
=== src/p/r.rs
)rs");
  const ModuleTree tree = module_tree(scratch.root() / "src/main.rs", disk());
  ASSERT_EQ(notes(tree, scratch.root()), "");
  std::vector<std::string> seen;
  for (const ModuleFile& f : tree.files) {
    seen.push_back(rel(f.path, scratch.root()) + "=" + joined(f.modules, ",", false));
  }
  // What module_path!() prints in each, with `crate` for the crate's name.
  EXPECT_EQ(joined(seen, " ", false),
            "src/main.rs=crate src/inc/j.rs=crate::m src/p/q.rs=crate::pq,crate::again "
            "src/p/r.rs=crate::pq::r,crate::again::r");
  ASSERT_EQ(tree.files[0].how, Reach::Root);
  EXPECT_EQ(tree.files[1].how, Reach::Include);
  EXPECT_EQ(tree.files[2].how, Reach::Path);
  EXPECT_EQ(tree.files[3].how, Reach::Mod);
  const std::vector<InlineModule>& inline_modules = tree.files[0].inline_modules;
  ASSERT_EQ(inline_modules.size(), 2u);
  EXPECT_EQ(inline_modules[0].module, "crate::m");
  EXPECT_EQ(main.substr(inline_modules[0].begin, inline_modules[0].end - inline_modules[0].begin),
            "{ include!(\"inc/j.rs\"); pub mod n { } }");
  EXPECT_EQ(inline_modules[1].module, "crate::m::n");
  EXPECT_EQ(main.substr(inline_modules[1].begin, inline_modules[1].end - inline_modules[1].begin),
            "{ }");
}

// Every level of nesting and every chain ends: what lies past the bound is
// a note, and the tree never runs out of stack.
TEST(ModuleTree, StopsAtItsBounds) {
  const Scratch scratch("modules-bounds");
  const fs::path src = scratch.root() / "src";
  put(src / "lib.rs", "#[path = \"c1.rs\"] mod c;\nmod deep;\n");
  for (size_t i = 1; i <= kMaxChain + 10; ++i) {
    put(src / ("c" + std::to_string(i) + ".rs"),
        "#[path = \"c" + std::to_string(i + 1) + ".rs\"] mod c;\n");
  }
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "mod m { (";
  deep += "mod x;";
  for (int i = 0; i < 100000; ++i) deep += ") }";
  put(src / "deep.rs", deep);
  const ModuleTree tree = module_tree(src / "lib.rs", disk());
  EXPECT_EQ(tree.files.size(), kMaxChain + 1);  // lib.rs, c1.rs … c127.rs, deep.rs
  EXPECT_EQ(notes(tree, scratch.root()),
            "src/c127.rs: modules nested more than 128 files deep are not followed: src/c128.rs; "
            "src/deep.rs: inline modules nested more than 64 deep: what they declare is not "
            "followed");
}

#ifndef _WIN32
// A link that leads back up repeats no file: the reader's own path for it
// ends the circle that its ever longer name would not.
TEST(ModuleTree, EndsACircleThroughALink) {
  const Scratch scratch("modules-link");
  lay_out(scratch.root(), "=== src/lib.rs\n#[path = \"again/lib.rs\"] mod again;\n");
  fs::create_directory_symlink(".", scratch.root() / "src/again");
  const ModuleTree tree = module_tree(scratch.root() / "src/lib.rs", disk());
  EXPECT_EQ(reached(tree, scratch.root()), "src/lib.rs");
  EXPECT_EQ(notes(tree, scratch.root()), "src/lib.rs: circular modules: src/lib.rs -> src/lib.rs");
}
#endif

// A workspace as the issue meets it: a root package with a trybuild
// fixture, a test that reads a file as data, a nested member, a nested
// package that is no member, a module behind a macro's call, and files that
// two members share.
TEST(Owners, GivesEachFileToThePackagesThatCompileIt) {
  const Scratch scratch("owners");
  const fs::path ws = scratch.root();
  lay_out(ws, R"rs(
=== Cargo.toml
[package]
name = "outer"
[workspace]
members = ["inner", "old"]
=== src/lib.rs
#[path = "../inner/src/peek.rs"] mod peek;
#[path = "../fixtures/pkg/src/lib.rs"] mod fixture;
#[path = "../shared/common.rs"] mod common;
mac! { mod unix; }
=== src/unix.rs
=== tests/t.rs
const WANT: &str = include_str!("ui/expected.rs");
=== tests/ui/fail.rs
=== tests/ui/expected.rs
=== target/debug/build/gen.rs
=== .git/hook.rs
=== shared/common.rs
=== fixtures/pkg/Cargo.toml
[package]
name = "fixture"
=== fixtures/pkg/src/lib.rs
=== fixtures/pkg/target/x.rs
=== inner/Cargo.toml
[package]
name = "inner"
=== inner/src/lib.rs
#[path = "../../shared/common.rs"] mod common;
=== inner/src/peek.rs
=== old/Cargo.toml
[package]
name = "old"
=== old/src/lib.rs
#[path = "../../shared/common.rs"] mod common;
)rs");
  Workspace w;
  w.root = ws;
  w.members.push_back({"outer", ws, {ws / "src/lib.rs", ws / "tests/t.rs"}, std::string("1.70")});
  w.members.push_back({"inner", ws / "inner", {ws / "inner/src/lib.rs"}, std::string("1.60.1")});
  w.members.push_back({"old", ws / "old", {ws / "old/src/lib.rs"}, std::string("1.60")});
  const Ownership o = owners(w, read_disk);

  std::vector<std::string> files;
  for (const OwnedFile& f : o.files) {
    std::vector<std::string> names;
    for (size_t m : f.owners) names.push_back(w.members[m].name);
    files.push_back(rel(f.path, ws) + "=" + joined(names, ",", false) + "/" +
                    w.members[f.judge].name);
  }
  // shared/ lies in the root package's folder: inner and old reach
  // common.rs too, so it is outer's alone, but judged by old's 1.60, the
  // lowest floor of the three that compile it.
  EXPECT_EQ(joined(files, " ", false),
            "inner/src/lib.rs=inner/inner old/src/lib.rs=old/old shared/common.rs=outer/old "
            "src/lib.rs=outer/outer tests/t.rs=outer/outer");
  std::vector<std::string> left;
  for (const LeftOut& l : o.left_out) {
    left.push_back(w.members[l.member].name + ":" + rel(l.path, ws) + ": " + why_text(l));
  }
  EXPECT_EQ(joined(left, "; ", false),
            "outer:fixtures/pkg/src/lib.rs: in the folder of another package "
            "(fixtures/pkg/Cargo.toml); "
            "outer:src/unix.rs: reached only through a macro call; "
            "outer:tests/ui/expected.rs: read as data by include_str!; "
            "outer:tests/ui/fail.rs: no target reaches it; "
            "inner:inner/src/peek.rs: no target reaches it");
  EXPECT_TRUE(o.notes.empty());
  ASSERT_EQ(o.trees.size(), 3u);
  EXPECT_EQ(o.trees[0].size(), 2u);
}

// Under a virtual manifest the shared folder is nobody's own, so every
// member that reaches a file there owns it, and the lowest rust-version
// judges it; a member without one promises no floor at all.
TEST(Owners, JudgesASharedFileByTheLowestRustVersion) {
  const Scratch scratch("owners-shared");
  const fs::path ws = scratch.root();
  lay_out(ws, R"rs(
=== Cargo.toml
[workspace]
members = ["a", "b", "c"]
=== shared/common.rs
=== a/Cargo.toml
=== a/src/lib.rs
#[path = "../../shared/common.rs"] mod common;
=== b/Cargo.toml
=== b/src/lib.rs
#[path = "../../shared/common.rs"] mod common;
=== c/Cargo.toml
=== c/src/lib.rs
#[path = "../../shared/common.rs"] mod common;
)rs");
  Workspace w;
  w.root = ws;
  w.members.push_back({"a", ws / "a", {ws / "a/src/lib.rs"}, std::string("1.70")});
  w.members.push_back({"b", ws / "b", {ws / "b/src/lib.rs"}, std::string("1.56")});
  w.members.push_back({"c", ws / "c", {ws / "c/src/lib.rs"}, std::string("1.65.0")});
  Ownership o = owners(w, read_disk);
  ASSERT_EQ(o.files.size(), 4u);
  EXPECT_EQ(rel(o.files[3].path, ws), "shared/common.rs");
  EXPECT_EQ(o.files[3].owners, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(w.members[o.files[3].judge].name, "b");

  w.members[2].rust_version.reset();
  o = owners(w, read_disk);
  ASSERT_EQ(o.files.size(), 4u);
  EXPECT_EQ(w.members[o.files[3].judge].name, "c");
}

// What the audit and the fix are given: each package's files as its
// targets compile them, the names each file sees toolgate by, and what is
// left out; a nested package's files are its own, judged by its own
// rust-version.
TEST(PackageFiles, TheFilesEachPackageCompilesAndTheNamesEachSees) {
  const Scratch scratch("package-files");
  const fs::path ws = scratch.root();
  lay_out(ws, R"rs(
=== Cargo.toml
=== build.rs
=== src/lib.rs
mod helper;
#[path = "../inner/src/lib.rs"] mod peek;
=== src/helper.rs
=== tests/t.rs
const WANT: &str = include_str!("ui/expected.rs");
=== tests/ui/fail.rs
=== tests/ui/expected.rs
=== inner/Cargo.toml
=== inner/src/lib.rs
mod gone;
)rs");
  Loaded loaded = loaded_of(
      ws,
      {package("outer", ws, "1.70", {ws / "src/lib.rs", ws / "tests/t.rs", ws / "build.rs"},
               {false, false, true}, {Dependency{Dependency::Kind::Normal, "tg", std::nullopt}}),
       package("inner", ws / "inner", "1.60", {ws / "inner/src/lib.rs"}, {false},
               {Dependency{Dependency::Kind::Dev, "toolgate", std::nullopt}})});
  const std::vector<PackageFiles> files =
      package_files(loaded, read_workspace(workspace_of(loaded), read_disk));
  ASSERT_EQ(files.size(), 2u);
  auto described = [](const PackageFiles& p) {
    std::vector<std::string> out;
    for (const RustFile& f : p.files) {
      std::vector<std::string> in;
      for (const InCrate& c : f.crates) in.push_back(p.crates[c.crate].rel + ":" + c.module);
      out.push_back(f.rel + "@" + f.settings.rust_version + "[" +
                    joined(f.settings.crates, ",", false) + "]" + joined(in, ",", false));
    }
    return joined(out, " ", false);
  };
  EXPECT_EQ(
      described(files[0]),
      "build.rs@1.70[]build.rs:crate src/helper.rs@1.70[toolgate,tg]src/lib.rs:crate::helper "
      "src/lib.rs@1.70[toolgate,tg]src/lib.rs:crate tests/t.rs@1.70[toolgate,tg]tests/t.rs:crate");
  EXPECT_EQ(described(files[1]), "src/lib.rs@1.60[toolgate]src/lib.rs:crate");
  std::vector<std::string> left;
  for (const LeftOut& l : files[0].left_out) left.push_back(rel(l.path, ws) + ": " + why_text(l));
  EXPECT_EQ(joined(left, "; ", false),
            "tests/ui/expected.rs: read as data by include_str!; "
            "tests/ui/fail.rs: no target reaches it");
  EXPECT_TRUE(files[0].notes.empty());
  ASSERT_EQ(files[1].notes.size(), 1u);
  EXPECT_EQ(files[1].notes[0].text,
            "file not found for module `gone`: inner/src/gone.rs, inner/src/gone/mod.rs");
  EXPECT_TRUE(files[1].notes[0].error);

  // A member left without rust-version judges nothing that it compiles,
  // nor what it shares with others.
  loaded.members[1].rust_version.reset();
  loaded.packages = {loaded.members[0]};
  const std::vector<PackageFiles> outer =
      package_files(loaded, read_workspace(workspace_of(loaded), read_disk));
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_EQ(outer[0].files.size(), 4u);
}

// Crates from each target's own tree, wherever its root lies: a lib at the
// package's root, a bin under tools/ that loads one of the lib's modules by
// `#[path]`, and a tests/common/mod.rs that two integration tests share.
// A file is in every crate that compiles it, with its module in each.
TEST(PackageFiles, EachFileInTheCratesOfTheTargetsThatReachIt) {
  const Scratch scratch("package-crates");
  const fs::path ws = scratch.root();
  lay_out(ws, R"rs(
=== Cargo.toml
=== lib.rs
pub mod gates;
#[path = "gates.rs"]
mod again;
=== gates.rs
=== tools/x.rs
#[path = "../gates.rs"]
mod shared;
=== tests/a.rs
mod common;
=== tests/b.rs
mod common;
=== tests/common/mod.rs
)rs");
  const Loaded loaded = loaded_of(
      ws, {package("p", ws, "1.70",
                   {ws / "lib.rs", ws / "tools/x.rs", ws / "tests/a.rs", ws / "tests/b.rs"},
                   {false, false, false, false},
                   {Dependency{Dependency::Kind::Normal, "toolgate", std::nullopt}})});
  const std::vector<PackageFiles> files =
      package_files(loaded, read_workspace(workspace_of(loaded), read_disk));
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> got;
  for (const RustFile& f : files[0].files) {
    std::vector<std::string> in;
    for (const InCrate& c : f.crates) in.push_back(files[0].crates[c.crate].rel + ":" + c.module);
    got.push_back(f.rel + " " + joined(in, ",", false));
  }
  EXPECT_EQ(joined(got, "; ", false),
            "gates.rs lib.rs:crate::gates,lib.rs:crate::again,tools/x.rs:crate::shared; "
            "lib.rs lib.rs:crate; "
            "tests/a.rs tests/a.rs:crate; tests/b.rs tests/b.rs:crate; "
            "tests/common/mod.rs tests/a.rs:crate::common,tests/b.rs:crate::common; "
            "tools/x.rs tools/x.rs:crate");
  EXPECT_EQ(crates_named(files[0], files[0].files[0]),
            "`lib.rs` as `crate::gates`, `lib.rs` as `crate::again`, `tools/x.rs` as "
            "`crate::shared`");
}

// The order of std::filesystem::path, as the owners' maps take it from the
// paths' texts: every pair of short paths of names, dots and separators
// (rooted and not, separators doubled and at the end) ordered alike.
TEST(Owners, OrdersPathsAsThePathTypeDoes) {
  std::vector<std::string> texts{""};
  for (size_t from = 0; from < texts.size() && texts[from].size() < 4; ++from) {
    for (const char c : {'a', 'b', '.', '/'}) texts.push_back(texts[from] + c);
  }
  texts.insert(texts.end(), {"/work/src/m0001.rs", "/work/src/m0001/mod.rs", "/work/src-x/a.rs",
                             "/work/src/a.rs/", "/work//src/a.rs", "work/src/a.rs"});
  std::vector<fs::path> paths(texts.begin(), texts.end());
  auto sign = [](int c) { return (c > 0) - (c < 0); };
  for (const fs::path& a : paths) {
    for (const fs::path& b : paths) {
      ASSERT_EQ(sign(compare_paths(a, b)), sign(a.compare(b))) << a << " " << b;
    }
  }
}

#ifndef _WIN32
// What the listing and the trees meet that is no regular file of the
// workspace is left out unread: a FIFO would block a reader for ever, and a
// link out of the workspace would print some other file.
TEST(Owners, ReadsOnlyRegularFilesInsideTheWorkspace) {
  const Scratch scratch("owners-safe");
  const Scratch elsewhere("owners-elsewhere");
  const fs::path ws = scratch.root();
  lay_out(ws, R"rs(
=== Cargo.toml
=== src/lib.rs
mod pipe;
mod out;
)rs");
  ASSERT_EQ(mkfifo((ws / "src/pipe.rs").c_str(), 0600), 0);
  put(elsewhere.root() / "secret.rs", "");
  std::ofstream(ws / "src/lib.rs", std::ios::app)
      << "#[path = \"" << (elsewhere.root() / "secret.rs").string() << "\"] mod abs;\n";
  fs::create_symlink(elsewhere.root() / "secret.rs", ws / "src/out.rs");
  fs::create_directory_symlink(ws, ws / "src/up");
  Workspace w;
  w.root = ws;
  w.members.push_back({"p", ws, {ws / "src/lib.rs"}, std::string("1.70")});
  const Ownership o = owners(w, read_disk);
  ASSERT_EQ(o.files.size(), 1u);
  EXPECT_EQ(rel(o.files[0].path, ws), "src/lib.rs");
  std::vector<std::string> left;
  for (const LeftOut& l : o.left_out) left.push_back(rel(l.path, ws) + ": " + why_text(l));
  EXPECT_EQ(joined(left, "; ", false),
            "src/out.rs: it leads outside the package; "
            "src/pipe.rs: it is a FIFO, not a regular file");
  ASSERT_EQ(o.trees.size(), 1u);
  ASSERT_EQ(o.trees[0].size(), 1u);
  std::vector<std::string> said;
  for (const TreeNote& n : o.trees[0][0].notes) said.push_back(note_text(n, ws));
  EXPECT_EQ(joined(said, "; ", false),
            "could not read src/pipe.rs: it is a FIFO, not a regular file; "
            "could not read src/out.rs: it lies outside the workspace; "
            "could not read " +
                (elsewhere.root() / "secret.rs").generic_string() +
                ": it lies outside the workspace");
}
#endif

}  // namespace
}  // namespace cli
}  // namespace toolgate
