// The files that rustc reads for one crate, found from its root file the way
// rustc's expander finds them, without compiling anything:
//   - `mod x;` is x.rs or x/mod.rs (both there is rustc's error E0761) in the
//     folder of the module that declares it. A crate root, a mod.rs and a
//     file loaded by `#[path]` or `include!` own their folder; any other file
//     a.rs owns a/, so its `mod x;` is a/x.rs or a/x/mod.rs;
//   - an inline `mod m { … }` adds m/ for what it declares (after a/ in a
//     file a.rs); with `#[path = "d"]` it is d/ in the folder of the file
//     (a.rs's a/ left out), and `#[path = "f.rs"] mod x;` is f.rs in the
//     folder of the enclosing module: the file's folder at its top level,
//     with the inline modules' folders inside them;
//   - in a block (a function's body, a constant's initializer), `mod x;`
//     without `#[path]` is an error, and the enclosing module's folder is
//     taken without a.rs's a/: an inline module adds its name to it, and
//     `#[path]` is from it;
//   - `include!("f.rs")` is f.rs in the including file's folder; the items
//     of f.rs belong to the including module, but their `mod` declarations
//     resolve as in a mod.rs in f.rs's folder;
//   - `#[cfg(…)]` and `#[cfg_attr(…, path = "…")]` are followed whatever they
//     say, since some configuration may compile them: a cfg_attr's path and
//     the one rustc takes without it are both candidates (the first `path`
//     that applies wins, so an unconditional one ends the list);
//   - a `mod` or `include!` inside another macro's call is resolved as if it
//     stood where the call stands, and what it reaches is read but marked as
//     reached through a macro call: only the macro knows what it emits. A
//     `macro_rules!` body is not followed, and neither is an `include!` whose
//     argument is not a string literal;
//   - `include_str!` and `include_bytes!` read data, not code: their files
//     are listed apart, never reached.
// Rust 1.63 and today's stable agree on all of these.
#ifndef TOOLGATE_CLI_CARGO_MODULES_H_
#define TOOLGATE_CLI_CARGO_MODULES_H_

#include <cstdint>  // uint32_t, uint8_t
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"

namespace toolgate {
namespace cli {

// One file as a Reader gives it.
struct LoadedFile {
  enum class Status : uint8_t {
    Read,
    Missing,  // nothing at that path: rustc looks for the next candidate
    Refused,  // something is there, but it is not to be read (not a regular file, outside)
    Failed,   // it could not be read
  };
  Status status = Status::Missing;
  std::string text;  // Read
  std::string why;   // Refused and Failed
  // The file itself, links resolved, when the reader knows it: files are
  // told apart by it, and it is the path the tree reports.
  std::filesystem::path real;
  // `text` lexed already, when `lexed`: a reader that lexes files on many
  // threads ahead of the walk saves the walk its one slow step. No tokens
  // at all stand for a text that may_declare() finds nothing in.
  bool lexed = false;
  native::lexer::Lexed tokens;
};

// How the tree reads files; the tool passes its safe reader, tests a folder
// of their own. rustc looks at x.rs and x/mod.rs before it reads either, and
// so does the tree: `exists` says whether something is at a path (a link
// that leads nowhere is nothing), `read` reads what the tree walks.
using ReadFile = std::function<LoadedFile(const std::filesystem::path&)>;
struct Reader {
  std::function<bool(const std::filesystem::path&)> exists;
  ReadFile read;
};

enum class Reach : uint8_t {
  Root,     // the target's root file
  Mod,      // `mod x;`
  Path,     // `#[path = "…"] mod x;`
  Include,  // `include!("…")`
  Macro,    // a `mod` or `include!` inside another macro's call
};

// An inline `mod m { … }` in a file.
struct InlineModule {
  std::string module;  // `crate::a::m`
  uint32_t begin;      // the byte offset of its `{`
  uint32_t end;        // one past its `}`
};

struct ModuleFile {
  std::filesystem::path path;  // the reader's `real`, else the path as declared
  // Every module whose items it holds, `crate::a::b`, in the order reached:
  // more than one when two declarations load the same file. An included
  // file's items belong to the module that includes it.
  std::vector<std::string> modules;
  Reach how;  // the first way it was reached
  // False when every way to it passes through another macro's call: its
  // names count, but the fix must not edit it.
  bool editable;
  std::vector<InlineModule> inline_modules;  // as its first module sees them
};

struct TreeNote {
  enum class Kind : uint8_t {
    Missing,     // a declared module's file is not there: rustc's E0583
    Ambiguous,   // both x.rs and x/mod.rs: rustc's E0761
    Circular,    // a file that declares or includes itself, through any chain
    InBlock,     // `mod x;` without `#[path]` in a block: rustc refuses it
    Unfollowed,  // `include!` or `#[path]` of something else than a string literal
    Unreadable,  // the reader refused it or failed
    Limit,       // nested or repeated past what the tree follows
  };
  Kind kind;
  std::filesystem::path file;  // where the declaration stands
  uint32_t offset;             // its byte offset there
  std::string name;            // the module, or the macro
  // The paths looked at: for Missing and Ambiguous the candidates, for
  // Circular the chain, for Unreadable the file.
  std::vector<std::filesystem::path> paths;
  // Missing: the declaration is under a `cfg`, a `cfg_attr` offers another
  // path, or it stands in a macro's call, so rustc may never look for it.
  bool maybe_unused = false;
  std::string why;  // Unreadable: the reader's reason
};

// `include_str!("…")` or `include_bytes!("…")`: read as data.
struct DataFile {
  std::filesystem::path path;  // as named, from the including file's folder
  std::string macro;           // `include_str` or `include_bytes`
};

struct ModuleTree {
  std::vector<ModuleFile> files;  // the root first; each file once
  std::vector<DataFile> data;
  std::vector<TreeNote> notes;
};

// Past these, the tree stops and says so: nothing in real crates comes near,
// and no input can make it run long or hold much. A chain is the files from
// the root to one file; a walk is one file read as one module; inline
// modules nest within one file.
constexpr size_t kMaxChain = 128;
constexpr size_t kMaxWalks = 1 << 16;
constexpr size_t kMaxInline = 64;

// Whether `text` may declare anything the tree follows, or note: without
// `mod`, `include` and `path` anywhere in it, no token can, so the tree need
// not lex it (most leaf modules of a large crate), as a grep-like search
// skips what holds none of its words.
bool may_declare(std::string_view text);

// The files of the crate whose root file is `root` (cargo metadata's
// `src_path`), read through `read`.
ModuleTree module_tree(const std::filesystem::path& root, const Reader& read);

// The note as a sentence, its paths relative to `base`:
// "file not found for module `x`: src/x.rs, src/x/mod.rs".
std::string note_text(const TreeNote& note, const std::filesystem::path& base);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_MODULES_H_
