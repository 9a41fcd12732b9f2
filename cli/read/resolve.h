// Whose each name is, across the files of one crate, as rustc resolves the
// names that come straight from the code (verified with rustc 1.63 and
// today's stable, with another crate's `#[before]` beside toolgate's):
//   - a name used in a block is looked up in the block, then in the blocks
//     around it, then in its module; a module does not see its parent's
//     names (`mod m { … }` must import them, or `use super::*`);
//   - in a scope, an item or an explicit import (`use a::b as c;`, `extern
//     crate x as y;` anywhere but the root) comes before a glob import; a
//     glob of a module brings the names of that module visible from where
//     it stands (its private imports only to its descendants), its own globs
//     included; two globs that bring one name make it ambiguous;
//   - then `#[macro_use] extern crate toolgate;` at the root: every macro of
//     toolgate in every module, a bare `cfg!` included (rustc takes it before
//     the standard library's); a glob of toolgate does not take `cfg!`, for
//     rustc calls that ambiguous;
//   - then, for a path's first segment, the crates: the names under which
//     the package depends on toolgate, and `extern crate toolgate as tg;` at
//     the root; `crate::`, `self::` and `super::` lead to modules, and a
//     module's name to its module.
// A gate whose name could be toolgate's only through what cannot be read
// here (a `use` inside another macro's call, a glob of another crate or of
// a module that is not read) is unsure: left as it is, with a note.
#ifndef TOOLGATE_CLI_READ_RESOLVE_H_
#define TOOLGATE_CLI_READ_RESOLVE_H_

#include <cstdint>  // uint32_t, uint8_t
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "read/gate.h"
#include "read/scan.h"

namespace toolgate {
namespace cli {

// One file of a crate as read: the module whose items it holds (`crate`,
// `crate::a::b`) and its lexed text, scanned.
struct CrateFile {
  std::string module;
  const Source* source;
  const FileScan* scan;
};

// A declaration of the crate: file, and index in its scan's `decls`.
struct DeclRef {
  uint32_t file;
  uint32_t decl;
};

// What reaches a declaration: uses, paths and declarations that are no
// import of toolgate (`others`), and the imports of toolgate whose paths go
// through it.
struct Referrers {
  uint32_t others = 0;
  std::vector<DeclRef> imports;
};

// What resolving files without the rest of their crate leaned on, which
// the rest could change: a module that only another file holds (`use
// super::*`, `crate::a::since`, `mod m;` and `m::since`), or a name that no
// file read gives, which the crate's root may give every module.
struct Leaning {
  bool outside = false;
  bool macro_use = false;          // a macro's name, which `#[macro_use] extern crate` gives
  std::vector<std::string> names;  // first segments, which `extern crate toolgate as …` gives
};

// What a crate root gives every module of its crate: `#[macro_use] extern
// crate toolgate;`, and the names of `extern crate toolgate as tg;`.
struct Preludes {
  bool macro_use = false;
  std::vector<std::string> names;
};
Preludes preludes_of(const FileScan& root, const std::vector<std::string>& crates);

// Whether what was resolved leaning so holds in the crate whose root gives
// `root`.
bool holds_alone(const Leaning& leaning, const Preludes& root);

class Names {
 public:
  // `crates`: the names under which the package reaches toolgate.
  Names(const std::vector<CrateFile>& files, const std::vector<std::string>& crates);
  ~Names();
  Names(const Names&) = delete;
  Names& operator=(const Names&) = delete;

  // The uses of toolgate in file `file` and its imports of it.
  const Uses& uses(uint32_t file) const;
  const Referrers& referrers(DeclRef decl) const;
  // Whether `name`, at scope `scope` of `file`, is surely toolgate's `macro`;
  // and the crate itself, as a path's first segment.
  bool names_macro(uint32_t file, uint32_t scope, std::string_view name, Macro macro) const;
  bool names_root(uint32_t file, uint32_t scope, std::string_view name) const;
  // What the resolution leaned on outside the files given.
  Leaning leaning() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_READ_RESOLVE_H_
