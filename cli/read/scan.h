// One lexed file read for names, without knowing yet whose they are: its
// scopes (the file's top, each inline `mod m { … }`, and every other brace
// group, as a block), what each scope declares (`use` trees, `extern crate`,
// the items that name a type or a module) and every place where a gate may
// stand (the paths of attributes, outer and inner and inside `cfg_attr`, and
// of macro calls `path!(…)`). Whose a name is takes the whole crate, for `use
// super::*`, `crate::gates::since` and re-exports reach across files: see
// resolve.h, which turns these into the uses of toolgate's macros.
//
// Tokens inside another macro's call, and inside a `macro_rules!` body, are
// that macro's: no scope is opened there, and what is declared there is
// recorded as unseen, for the tool cannot know what the macro makes of it.
#ifndef TOOLGATE_CLI_READ_SCAN_H_
#define TOOLGATE_CLI_READ_SCAN_H_

#include <cstdint>  // uint32_t
#include <string>
#include <string_view>
#include <vector>

#include "read/gate.h"

namespace toolgate {
namespace cli {

struct DelimiterError {
  uint32_t offset;
  std::string message;
};

// Fills `source.partner`; the errors are rustc's (unclosed, unexpected or
// mismatched delimiters), an unclosed one said of `whole`.
std::vector<DelimiterError> match_groups(Source& source, const char* whole = "this file");

// Who may name a declaration from elsewhere: the module it is visible in,
// with every module inside it.
struct Visibility {
  enum class Kind : uint8_t { Private, Public, Super, In };
  Kind kind = Kind::Private;
  std::vector<std::string_view> path;  // In: `pub(in path)`
};

// A scope: the file's top, an inline module, or a block (any other brace
// group: a function's body, an `impl`, a closure's block).
struct Scope {
  bool module;
  uint32_t parent;        // kNoPartner for the file's top
  std::string_view name;  // an inline module's
  uint32_t open;          // its `{`; kNoPartner for the file's top
};

// A name that a scope declares.
struct Decl {
  enum class Kind : uint8_t {
    Use,          // `use path;`, `use path as alias;`, one per leaf of a tree
    Glob,         // `use path::*;`
    ExternCrate,  // `extern crate name as alias;`
    Module,       // `mod name;` and `mod name { … }`
    Type,         // `struct`, `enum`, `union`, `trait`, `type`: a name in the type namespace
  };
  Kind kind;
  uint32_t scope;
  bool leading = false;  // `use ::a::b;`
  std::vector<std::string_view> path;
  std::string_view alias;  // the name it binds, `*` for a glob
  Visibility vis;
  bool pub = false;        // `pub` in any form: a re-export, never pruned
  bool unseen = false;     // in another macro's call or a `macro_rules!` body
  bool macro_use = false;  // `#[macro_use] extern crate …;`
  // Where it stands: the `use` or `extern`, and the tokens of its branch of
  // the tree, `as` and alias included.
  uint32_t keyword = 0;
  uint32_t first = 0;
  uint32_t next = 0;
};

struct FileScan;

struct Use {
  Macro macro;
  // The whole use, for the report: `#[…]`, the attribute inside `cfg_attr`,
  // or `path!(…)`.
  Bytes call_site;
  // The tokens of the arguments: inside the group after the macro's path,
  // empty when there is none.
  uint32_t args_first;
  uint32_t args_last;
  // The group's open delimiter, or kNoPartner when there is no group.
  uint32_t group;
  // Where it stands, for the fix: the `#` of its attribute (kNoPartner for
  // `cfg!`) and whether that is an inner one, the tokens of its path, the
  // open `(` of each `cfg_attr` around it (outermost first), and whether it
  // lies in a `macro_rules!` body.
  uint32_t hash = kNoPartner;
  bool inner = false;
  uint32_t path_first = 0;
  uint32_t path_next = 0;
  std::vector<uint32_t> cfg_attrs;
  bool in_macro_rules = false;
  // The name it was reached through: the alias of an import, `*` for a
  // glob import, or the first segment of its path.
  std::string via;
  uint32_t scope = 0;
  // The other macro whose call holds it, as written (`stringify`): its
  // tokens are that macro's data.
  std::string data_of;
};

// A name that a `use` brings in from toolgate: a macro (`since`, `before as
// until`), the crate itself (`toolgate as tg`, `toolgate::{self as t}`) or
// everything (`*`).
struct Import {
  enum class Kind : uint8_t { Macro, Root, Glob };
  Kind kind;
  std::string alias;  // `*` for a glob
  uint32_t keyword;   // the `use`
  // The tokens of its branch of the tree, `as` and alias included: the whole
  // path in `use toolgate::since;`, `since as s` in `use toolgate::{since as s};`.
  uint32_t first;
  uint32_t next;
  bool in_macro_rules = false;
  uint32_t scope = 0;
  bool pub = false;
  uint32_t decl = 0;  // its index in the file's scan
  // Some path in the crate reaches a name through it.
  bool referenced = false;
};

// A gate whose name may be toolgate's only through what the tool cannot
// read: left as it is.
struct Unsure {
  Bytes at;
  std::string why;
};

struct Uses {
  std::vector<Use> uses;
  // Uses whose arguments hold a `$` metavariable.
  uint32_t unresolved = 0;
  // Those uses themselves: what they are reached through still counts.
  std::vector<Use> pending;
  std::vector<Import> imports;
  std::vector<Unsure> unsure;
};

// A place where a gate may stand: an attribute's meta or a macro call.
struct Site {
  Use use;  // all but `macro`, `via` and `data_of`
  bool leading;
  std::vector<std::string_view> segments;
  bool bang;         // `path!(…)`
  uint32_t in_call;  // the site of the innermost macro call that holds it, or kNoPartner
};

// The first segment of a path, `a` of `a::b`, where it stands.
struct PathStart {
  uint32_t scope;
  std::string_view name;
};

struct FileScan {
  std::vector<Scope> scopes;  // the file's top first
  std::vector<Decl> decls;
  std::vector<Site> sites;
  std::vector<PathStart> paths;
};

FileScan scan_file(const Source& source);

// The uses in a file that is a crate of its own. `crates`: the names under
// which the package can reach toolgate (its own name and every rename of the
// dependency).
Uses find_uses(const Source& source, const std::vector<std::string>& crates);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_READ_SCAN_H_
