/*
 * Settles what each name in a crate's scanned files stands for, so that every gate site can be
 * tied to one of toolgate's macros, or reported as unsure. The modules and declarations of all
 * files are indexed first; then each declaration's target is worked out once and kept, with the
 * chain of declarations it was reached through; then each file's sites, paths and imports are
 * looked up against those targets. The chains also feed the count of what refers to each
 * declaration, so an import's `referenced` can be set only after the last file is done. Along the
 * way `leaning` gathers what an answer owed to files not at hand, which `holds_alone` weighs
 * against what the crate's root gives.
 */
#include "read/resolve.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace toolgate {
namespace cli {

namespace {

// Past these, a chain of globs or of imports through imports is not
// followed further, and what it would have found is unknown: no real crate
// comes near, and glob imports may form cycles.
constexpr int kMaxDepth = 24;

// Tells the macros called as `path!(…)` from those in attributes; `file_uses` drops a site whose
// form does not match its macro.
bool is_bang(Macro m) { return m == Macro::Cfg || m == Macro::Select; }

// `Any` is for a declaration's own path: an import brings its name in whatever namespace it
// exists, and `fits` sorts that out when the import is asked for.
enum class Ns : uint8_t { Type, Macro, Any };

// `None` is nothing found, so a search goes on; `Other` is found and not toolgate's; `Unknown`
// cannot be told. `macro` and `module` keep their defaults where the kind does not use them, since
// `here` compares all three fields to see whether two globs bring the same thing.
struct Target {
  enum class Kind : uint8_t { None, Root, Macro, Module, Other, Unknown };
  Kind kind = Kind::None;
  Macro macro = Macro::Stable;
  uint32_t module = 0;
};

// A target and `unsure` may both be set: the name was found, but something unread might bring
// another. Callers must test both before they rely on the target.
struct Found {
  Target target;
  std::vector<DeclRef> chain;  // the declarations it was reached through
  const char* unsure = nullptr;
  bool glob = false;  // through a glob import
  bool explicit_unsure = false;
  bool missing = false;  // a module that none of the files holds
};

const char* const kUnseenUse =
    "its name may come from a `use` inside a macro's call, which only that macro reads";
const char* const kUnknownGlob =
    "its name may come from a glob import of what the tool does not read";
const char* const kTwoGlobs = "two glob imports may bring its name";

// Asked of a glob only after its path led to no module of the crate, so a local module named `std`
// is still searched. A glob of the real one brings none of toolgate's names and casts no doubt.
bool is_std(const std::vector<std::string_view>& path) {
  return !path.empty() && (path[0] == "std" || path[0] == "core" || path[0] == "alloc");
}

std::string joined(const std::vector<std::string_view>& segments) {
  std::string out;
  for (std::string_view s : segments) {
    if (!out.empty()) out += "::";
    out += s;
  }
  return out;
}

}  // namespace

// Keeps references to the caller's files and crate names, and string views into the scans, so
// these must outlive it. Modules are named by their index in `modules`, declarations by file and
// index.
struct Names::Impl {
  // One entry for each file's top (scope 0) and each inline module. `parent` is also kNoPartner
  // when the parent's file is not among those given, so it alone does not prove a module to be the
  // root.
  struct Module {
    uint32_t file;
    uint32_t scope;
    uint32_t parent;  // kNoPartner for the crate's root
  };
  struct File {
    std::vector<uint32_t> module_of;   // of each scope
    std::vector<uint32_t> order;       // decls by scope
    std::vector<uint32_t> scope_from;  // scope k's decls: order[scope_from[k] .. scope_from[k+1])
    std::vector<uint8_t> state;        // of each decl's target: 0 not yet, 1 under way, 2 done
    std::vector<Found> target;
  };

  const std::vector<CrateFile>& files;
  const std::vector<std::string>& crates;
  std::vector<File> f;
  std::vector<Module> modules;
  std::unordered_map<std::string, uint32_t> module_named;
  // Also holds the modules inside blocks, which have no usable path and could not be found through
  // `module_named`.
  std::unordered_map<uint64_t, uint32_t> module_at;   // (file, scope) of an inline module
  std::vector<DeclRef> macro_use;                     // `#[macro_use] extern crate toolgate;`
  std::vector<DeclRef> root_externs;                  // `extern crate toolgate as tg;` at the root
  std::unordered_set<std::string_view> root_aliases;  // names an import may give the crate
  std::vector<Uses> uses;
  std::vector<std::vector<Referrers>> referrers;
  uint32_t root = kNoPartner;
  // One record for all the files together, written by lookups while `recording` is on.
  Leaning leaning;
  // Lookups made after the constructor (the fix's, from many threads) read
  // and record nothing.
  bool recording = true;

  Impl(const std::vector<CrateFile>& fs, const std::vector<std::string>& cs)
      : files(fs), crates(cs), f(fs.size()), uses(fs.size()), referrers(fs.size()) {}

  // Two indices in one number: (2, 5) gives 2 * 2^32 + 5 = 8589934597. `here` packs a pair of
  // modules the same way in a separate list, so the two uses do not mix.
  static uint64_t key(uint32_t file, uint32_t scope) {
    return (static_cast<uint64_t>(file) << 32) | scope;
  }
  const Decl& decl(DeclRef d) const { return files[d.file].scan->decls[d.decl]; }
  bool is_crate(std::string_view name) const {
    for (const std::string& c : crates) {
      if (c == name) return true;
    }
    return false;
  }

  // Modules: each file's top, and each inline module, by its path.
  void index_modules() {
    // A scope's parent must come before it in `scopes`, since `module_of[scope.parent]` is read
    // while the same loop fills it.
    for (uint32_t k = 0; k < files.size(); ++k) {
      const FileScan& scan = *files[k].scan;
      File& file = f[k];
      file.module_of.resize(scan.scopes.size());
      for (uint32_t s = 0; s < scan.scopes.size(); ++s) {
        const Scope& scope = scan.scopes[s];
        if (s == 0) {
          const auto found = module_named.find(files[k].module);
          if (found != module_named.end()) {
            // Two files for one module (`include!`, or a layout guessed
            // wrong): the first holds the name, the other keeps its own.
            modules.push_back(Module{k, 0, modules[found->second].parent});
          } else {
            module_named.emplace(files[k].module, static_cast<uint32_t>(modules.size()));
            modules.push_back(Module{k, 0, kNoPartner});
          }
          file.module_of[0] = static_cast<uint32_t>(modules.size() - 1);
          continue;
        }
        if (!scope.module) {
          // A block is no module: its names belong to the nearest module around it.
          file.module_of[s] = file.module_of[scope.parent];
          continue;
        }
        const uint32_t parent = file.module_of[scope.parent];
        modules.push_back(Module{k, s, parent});
        const uint32_t index = static_cast<uint32_t>(modules.size() - 1);
        file.module_of[s] = index;
        module_at.emplace(key(k, s), index);
        // Named only when it stands directly in a module: one in a block
        // has no path.
        if (scan.scopes[scope.parent].module) {
          const std::string path = path_of(parent) + "::" + std::string(scope.name);
          module_named.emplace(path, index);
        }
      }
    }
    // The parents of the files' modules, by their paths.
    for (Module& m : modules) {
      // Done after all files are in, so that a parent listed later than its child is found too.
      // `crate::a::b` is cut to `crate::a`; `crate` has no `::` and stays without a parent.
      if (m.scope != 0 || m.parent != kNoPartner) continue;
      const std::string& path = files[m.file].module;
      const size_t cut = path.rfind("::");
      if (cut == std::string::npos) continue;
      const auto found = module_named.find(path.substr(0, cut));
      if (found != module_named.end()) m.parent = found->second;
    }
    // With no file read as `crate`, `root` stays kNoPartner; paths that start with `crate` are
    // then Unknown and marked as leaning outside.
    const auto found = module_named.find("crate");
    if (found != module_named.end()) root = found->second;
  }

  // An inline `mod b` in the file of `crate::a` gives `crate::a::b`. A module in a block gets a
  // placeholder, which no path starting with `crate` can match.
  std::string path_of(uint32_t module) const {
    const Module& m = modules[module];
    if (m.scope == 0) return files[m.file].module;
    const Scope& s = files[m.file].scan->scopes[m.scope];
    if (!files[m.file].scan->scopes[s.parent].module) return "{block}";
    return path_of(m.parent) + "::" + std::string(s.name);
  }

  // Sorts each file's declarations by scope so that one scope's are a single run. With
  // declarations in scopes 2, 0, 2 and three scopes, `order` is 1, 0, 2 and `scope_from` first 0,
  // 3, 1, 3; the backward pass makes it 0, 1, 1, 3, which leaves scope 1 the empty run from 1 to
  // 1.
  void index_decls() {
    for (uint32_t k = 0; k < files.size(); ++k) {
      const FileScan& scan = *files[k].scan;
      File& file = f[k];
      const uint32_t n = static_cast<uint32_t>(scan.decls.size());
      file.order.resize(n);
      for (uint32_t d = 0; d < n; ++d) file.order[d] = d;
      // The sort must be stable: `here` takes the first explicit declaration that fits, in the
      // order the scan lists them.
      std::stable_sort(file.order.begin(), file.order.end(), [&](uint32_t a, uint32_t b) {
        return scan.decls[a].scope < scan.decls[b].scope;
      });
      file.scope_from.assign(scan.scopes.size() + 1, n);
      for (uint32_t j = n; j > 0; --j) file.scope_from[scan.decls[file.order[j - 1]].scope] = j - 1;
      for (size_t s = scan.scopes.size(); s > 0; --s) {
        file.scope_from[s - 1] = std::min(file.scope_from[s - 1], file.scope_from[s]);
      }
      file.state.assign(n, 0);
      // Sized once and not resized later, because `target_of` hands out references into it that
      // callers hold across further lookups.
      file.target.resize(n);
      referrers[k].resize(n);
      for (uint32_t d = 0; d < n; ++d) {
        const Decl& decl = scan.decls[d];
        // Only those at the top of the root's file reach the whole crate. One deeper, or in
        // another file, is found by scope like any other declaration.
        if (decl.kind == Decl::Kind::ExternCrate && !decl.unseen &&
            file.module_of[decl.scope] == root && decl.scope == 0 && is_crate(decl.path[0])) {
          if (decl.macro_use) macro_use.push_back(DeclRef{k, d});
          root_externs.push_back(DeclRef{k, d});
        }
        // A coarse filter: the aliases of all imports in all files, whatever they lead to.
        // `file_uses` skips a name that is neither here nor a macro's, before any costly lookup.
        if (decl.kind == Decl::Kind::Use || decl.kind == Decl::Kind::ExternCrate) {
          root_aliases.insert(decl.alias);
        }
      }
    }
  }

  // A module counts as its own descendant. The walk stops after 256 steps, and a chain longer than
  // that counts as not descending.
  bool descends(uint32_t from, uint32_t ancestor) const {
    for (int depth = 0; from != kNoPartner && depth < 256; ++depth) {
      if (from == ancestor) return true;
      from = modules[from].parent;
    }
    return false;
  }

  // Whether `from` may name `d`, declared in module `in`.
  bool visible(const Decl& d, uint32_t in, uint32_t from) {
    switch (d.vis.kind) {
      case Visibility::Kind::Public:
        return true;
      case Visibility::Kind::Private:
        return descends(from, in);
      case Visibility::Kind::Super:
        // At a module without a known parent there is nothing to test against, so the name is
        // taken as visible.
        return modules[in].parent == kNoPartner || descends(from, modules[in].parent);
      case Visibility::Kind::In: {
        std::string path;
        for (std::string_view s : d.vis.path) path += (path.empty() ? "" : "::") + std::string(s);
        const auto found = module_named.find(path);
        // A module that only another file holds: the crate decides.
        if (found == module_named.end()) leaning.outside = leaning.outside || recording;
        return found == module_named.end() || descends(from, found->second);
      }
    }
    return true;
  }

  // Types, modules and extern crates live in the type namespace alone. An import is judged by what
  // it leads to; where that is None, Other or Unknown, its namespace is not known and it is let
  // through.
  static bool fits(const Target& t, Decl::Kind kind, Ns ns) {
    if (ns == Ns::Any) return true;
    if (kind == Decl::Kind::Module || kind == Decl::Kind::Type || kind == Decl::Kind::ExternCrate) {
      return ns == Ns::Type;
    }
    switch (t.kind) {
      case Target::Kind::Root:
      case Target::Kind::Module:
        return ns == Ns::Type;
      case Target::Kind::Macro:
        return ns == Ns::Macro;
      default:
        return true;
    }
  }

  // What one declaration stands for, worked out on first demand and kept. `depth` grows with each
  // import followed: through one-segment paths the next declaration is asked at 2, 4, 6 and so on,
  // so the thirteenth step, at 26, passes kMaxDepth. Targets already kept cost no depth.
  const Found& target_of(DeclRef r, int depth) {
    File& file = f[r.file];
    if (file.state[r.decl] == 2) return file.target[r.decl];
    static const Found unknown{Target{Target::Kind::Unknown}, {}, nullptr, false, false, false};
    // A declaration that its own path leads back to (`use toolgate::*;` twice,
    // each asking the other for `toolgate`) brings nothing to that path:
    // what it names is found past it, as rustc finds it.
    static const Found nothing{};
    if (file.state[r.decl] == 1) return nothing;
    // The answer is not kept here: the state stays 0, so a later request from a smaller depth can
    // still resolve this declaration.
    if (depth > kMaxDepth) return unknown;
    // Must be set before the path is followed, or an import that leads back to itself would
    // recurse without end.
    file.state[r.decl] = 1;
    const Decl& d = decl(r);
    Found out;
    switch (d.kind) {
      case Decl::Kind::ExternCrate:
        if (is_crate(d.path[0])) {
          // `extern crate self as name;` makes the name stand for the crate's own root module.
          out.target.kind = Target::Kind::Root;
        } else if (d.path[0] == "self" && root != kNoPartner) {
          out.target = Target{Target::Kind::Module, Macro::Stable, root};
        } else {
          out.target.kind = Target::Kind::Other;
        }
        break;
      case Decl::Kind::Type:
        out.target.kind = Target::Kind::Other;
        break;
      case Decl::Kind::Module: {
        const Source& source = *files[r.file].source;
        const uint32_t open = d.next;
        bool found = false;
        // An open bracket after the name means `mod a { … }`, whose scope is the one opened by
        // that very token; otherwise it is `mod a;`, looked for by path among the files.
        if (open < source.tokens.size() && source.tokens[open].kind == native::lexer::Kind::Open) {
          const FileScan& scan = *files[r.file].scan;
          for (uint32_t s = 1; s < scan.scopes.size(); ++s) {
            if (scan.scopes[s].open == open) {
              out.target =
                  Target{Target::Kind::Module, Macro::Stable, module_at.at(key(r.file, s))};
              found = true;
              break;
            }
          }
        } else {
          const std::string path = path_of(file.module_of[d.scope]) + "::" + std::string(d.alias);
          const auto m = module_named.find(path);
          if (m != module_named.end()) {
            out.target = Target{Target::Kind::Module, Macro::Stable, m->second};
            found = true;
          }
        }
        if (!found) {
          out.target.kind = Target::Kind::Unknown;
          // Kept apart from other unknowns because another file of the crate may well hold the
          // module; callers turn this into `leaning.outside`.
          out.missing = true;
        }
        break;
      }
      case Decl::Kind::Use:
      case Decl::Kind::Glob:
        // Passing `r` as `skip` keeps the import from answering for its own first segment: `use
        // toolgate;` declares the name `toolgate`, and must find the crate behind it rather than
        // itself.
        out = path(r.file, d.scope, d.leading, d.path, Ns::Any, depth + 1, r);
        if (out.target.kind == Target::Kind::None) out.target.kind = Target::Kind::Other;
        break;
    }
    file.state[r.decl] = 2;
    file.target[r.decl] = std::move(out);
    return file.target[r.decl];
  }

  // `name` among the declarations of one scope: explicit ones, then globs;
  // with `from`, only those visible from that module (what a glob brings).
  // `seen`: the modules (with the one that asks) that globs already led to
  // in this lookup, which another glob adds nothing to; without it, globs
  // that lead to one another would be followed down every path.
  Found here(uint32_t file, uint32_t scope, std::string_view name, Ns ns, uint32_t from, int depth,
             DeclRef skip, std::vector<uint64_t>& seen) {
    const FileScan& scan = *files[file].scan;
    const File& fl = f[file];
    const uint32_t in = fl.module_of[scope];
    bool unseen_explicit = false;
    for (uint32_t j = fl.scope_from[scope]; j < fl.scope_from[scope + 1]; ++j) {
      const uint32_t k = fl.order[j];
      const Decl& d = scan.decls[k];
      if (d.kind == Decl::Kind::Glob || d.alias != name) continue;
      if (file == skip.file && k == skip.decl) continue;
      if (from != kNoPartner && !visible(d, in, from)) continue;
      // Remembered rather than returned, since a readable declaration of the same name further on
      // still settles the matter.
      if (d.unseen) {
        unseen_explicit = true;
        continue;
      }
      const Found& t = target_of(DeclRef{file, k}, depth + 1);
      if (!fits(t.target, d.kind, ns)) continue;
      // The target may be None when the declaration is still under way; `lookup` then goes on to
      // the scopes around this one.
      Found out = t;
      out.chain.insert(out.chain.begin(), DeclRef{file, k});
      // The name itself is declared explicitly here, even if its target came through a glob
      // further on. That matters for `cfg!`, which is refused only when a glob brings the bare
      // name.
      out.glob = false;
      return out;
    }
    // Globs are not tried: an explicit declaration shadows them, so what they bring could be the
    // wrong answer.
    if (unseen_explicit) {
      Found out;
      out.unsure = kUnseenUse;
      out.explicit_unsure = true;
      return out;
    }
    Found best;
    bool unknown = false;
    for (uint32_t j = fl.scope_from[scope]; j < fl.scope_from[scope + 1]; ++j) {
      const uint32_t k = fl.order[j];
      const Decl& d = scan.decls[k];
      if (d.kind != Decl::Kind::Glob) continue;
      if (file == skip.file && k == skip.decl) continue;
      if (from != kNoPartner && !visible(d, in, from)) continue;
      if (d.unseen) {
        unknown = true;
        continue;
      }
      const Found& t = target_of(DeclRef{file, k}, depth + 1);
      Found got;
      if (t.target.kind == Target::Kind::Root) {
        // A glob of the crate's root brings its macros; a search for a type finds nothing in it.
        const std::optional<Macro> m = macro_named(name);
        if (ns != Ns::Type && m) got.target = Target{Target::Kind::Macro, *m, 0};
      } else if (t.missing) {
        leaning.outside = leaning.outside || recording;
        unknown = true;
        continue;
      } else if (t.target.kind == Target::Kind::Module) {
        if (depth > kMaxDepth) {
          unknown = true;
          continue;
        }
        const uint64_t visit = key(t.target.module, in);
        if (std::find(seen.begin(), seen.end(), visit) != seen.end()) continue;
        seen.push_back(visit);
        got = in_module(t.target.module, name, ns, in, depth + 1, seen);
        // Doubt inside the globbed module carries over to this glob, even when a target was found
        // there.
        if (got.unsure) unknown = true;
      } else if (!is_std(d.path)) {
        unknown = true;
        continue;
      }
      if (got.target.kind == Target::Kind::None) continue;
      // The chain runs from the asking side inwards: this glob, what its path went through, then
      // what lay inside the module.
      std::vector<DeclRef> chain{DeclRef{file, k}};
      chain.insert(chain.end(), t.chain.begin(), t.chain.end());
      chain.insert(chain.end(), got.chain.begin(), got.chain.end());
      got.chain = std::move(chain);
      got.glob = true;
      if (best.target.kind == Target::Kind::None) {
        best = std::move(got);
      } else if (best.target.kind != got.target.kind || best.target.macro != got.target.macro ||
                 best.target.module != got.target.module) {
        best.unsure = kTwoGlobs;
      } else {
        best.chain.insert(best.chain.end(), got.chain.begin(), got.chain.end());
      }
    }
    // A conflict already found is the more exact reason and is kept.
    if (unknown && !best.unsure) best.unsure = kUnknownGlob;
    return best;
  }

  Found in_module(uint32_t module, std::string_view name, Ns ns, uint32_t from, int depth,
                  std::vector<uint64_t>& seen) {
    const Module& m = modules[module];
    return here(m.file, m.scope, name, ns, from, depth, DeclRef{kNoPartner, 0}, seen);
  }

  // `name` seen from `scope`: its blocks, its module, the preludes.
  Found lookup(uint32_t file, uint32_t scope, std::string_view name, Ns ns, int depth,
               DeclRef skip) {
    const FileScan& scan = *files[file].scan;
    std::vector<uint64_t> seen;
    // Goes outwards block by block and stops at the first module, since Rust's items do not see
    // the names of the module around theirs. Doubt ends the search as a find does: the unread name
    // might shadow whatever lies further out.
    for (uint32_t s = scope;;) {
      Found r = here(file, s, name, ns, kNoPartner, depth, skip, seen);
      if (r.target.kind != Target::Kind::None || r.unsure) return r;
      if (scan.scopes[s].module || scan.scopes[s].parent == kNoPartner) break;
      s = scan.scopes[s].parent;
    }
    Found out;
    // No scope had the name, so the answer hangs on what the root adds to every file. That is
    // noted for files other than the root. A name of the crate itself is left out, as it comes to
    // Root with or without an `extern crate`.
    if (recording && files[file].module != "crate") {
      if (ns != Ns::Type && macro_named(name)) leaning.macro_use = true;
      if (ns != Ns::Macro && !is_crate(name) &&
          std::find(leaning.names.begin(), leaning.names.end(), name) == leaning.names.end()) {
        leaning.names.emplace_back(name);
      }
    }
    if (ns != Ns::Type) {
      if (const std::optional<Macro> m = macro_named(name)) {
        // Each `#[macro_use]` joins the chain, as any one of them would be enough to bring the
        // macro.
        for (const DeclRef& d : macro_use) {
          out.target = Target{Target::Kind::Macro, *m, 0};
          out.chain.push_back(d);
        }
        if (out.target.kind != Target::Kind::None) return out;
      }
    }
    if (ns != Ns::Macro) {
      for (const DeclRef& d : root_externs) {
        if (decl(d).alias == name) {
          out.target.kind = Target::Kind::Root;
          out.chain.push_back(d);
          return out;
        }
      }
      if (is_crate(name)) out.target.kind = Target::Kind::Root;
    }
    return out;
  }

  // The path `segments` from `scope`; its last segment in namespace `ns`.
  Found path(uint32_t file, uint32_t scope, bool leading,
             const std::vector<std::string_view>& segments, Ns ns, int depth, DeclRef skip) {
    Found cur;
    if (segments.empty()) return cur;
    const uint32_t own = f[file].module_of[scope];
    const std::string_view first = segments[0];
    if (leading) {
      // After a leading `::` the first segment is a crate's name, so no scope is searched.
      cur.target.kind = is_crate(first) ? Target::Kind::Root : Target::Kind::Other;
    } else if (first == "crate") {
      if (root == kNoPartner) leaning.outside = leaning.outside || recording;
      cur.target = root == kNoPartner ? Target{Target::Kind::Unknown}
                                      : Target{Target::Kind::Module, Macro::Stable, root};
    } else if (first == "self") {
      cur.target = Target{Target::Kind::Module, Macro::Stable, own};
    } else if (first == "super") {
      const uint32_t up = modules[own].parent;
      if (up == kNoPartner) leaning.outside = leaning.outside || recording;
      cur.target = up == kNoPartner ? Target{Target::Kind::Unknown}
                                    : Target{Target::Kind::Module, Macro::Stable, up};
    } else if (segments.size() == 1) {
      // Returned as it is, with `glob` kept: a bare name brought by a glob is treated differently
      // from a path. `crate::gates::cfg`, with `pub use toolgate::cfg;` in `gates`, goes the long
      // way: the root, then the module `gates`, then macro Cfg, with the `mod` and the `use` in
      // the chain.
      return lookup(file, scope, first, ns, depth, skip);
    } else {
      cur = lookup(file, scope, first, Ns::Type, depth, skip);
      if (cur.missing) leaning.outside = leaning.outside || recording;
      // Another crate, or what only a macro makes.
      if (cur.target.kind == Target::Kind::None) cur.target.kind = Target::Kind::Other;
    }
    for (size_t i = 1; i < segments.size(); ++i) {
      const std::string_view seg = segments[i];
      const bool last = i + 1 == segments.size();
      switch (cur.target.kind) {
        case Target::Kind::Root: {
          // Macros count only directly under the root: in `toolgate::x::cfg` the segment `x` is
          // not the last, gives Other, and the rest stays Other.
          const std::optional<Macro> m = last ? macro_named(seg) : std::nullopt;
          cur.target = m ? Target{Target::Kind::Macro, *m, 0} : Target{Target::Kind::Other};
          break;
        }
        case Target::Kind::Module: {
          if (seg == "super") {
            const uint32_t up = modules[cur.target.module].parent;
            if (up == kNoPartner) leaning.outside = leaning.outside || recording;
            cur.target = up == kNoPartner ? Target{Target::Kind::Unknown}
                                          : Target{Target::Kind::Module, Macro::Stable, up};
            break;
          }
          if (depth > kMaxDepth) {
            cur.target.kind = Target::Kind::Unknown;
            break;
          }
          std::vector<uint64_t> seen;
          // Segments before the last must be modules or crates, hence the type namespace. No
          // asking module is passed, so the visibility of the named item is not checked.
          Found got =
              in_module(cur.target.module, seg, last ? ns : Ns::Type, kNoPartner, depth + 1, seen);
          cur.chain.insert(cur.chain.end(), got.chain.begin(), got.chain.end());
          if (got.unsure) cur.unsure = got.unsure;
          if (got.missing) leaning.outside = leaning.outside || recording;
          cur.target =
              got.target.kind == Target::Kind::None ? Target{Target::Kind::Unknown} : got.target;
          break;
        }
        case Target::Kind::None:
        case Target::Kind::Unknown:
          cur.target.kind = Target::Kind::Unknown;
          break;
        default:
          cur.target.kind = Target::Kind::Other;
          break;
      }
    }
    cur.glob = false;
    return cur;
  }

  // Counts one reference to every declaration in the chain: under `imports` when the referrer is
  // itself an import, under `others` when `by` is null.
  void refer(const std::vector<DeclRef>& chain, const DeclRef* by) {
    for (const DeclRef& d : chain) {
      Referrers& r = referrers[d.file][d.decl];
      if (by) {
        r.imports.push_back(*by);
      } else {
        ++r.others;
      }
    }
  }

  // The order matters: lookups need the indexes, `file_uses` reads the kept targets, and its sites
  // may refer to declarations in other files.
  void run() {
    index_modules();
    index_decls();
    for (uint32_t k = 0; k < files.size(); ++k) {
      for (uint32_t d = 0; d < files[k].scan->decls.size(); ++d) target_of(DeclRef{k, d}, 0);
    }
    // What each declaration's path went through.
    for (uint32_t k = 0; k < files.size(); ++k) {
      const FileScan& scan = *files[k].scan;
      for (uint32_t d = 0; d < scan.decls.size(); ++d) {
        const DeclRef self{k, d};
        const Found& t = f[k].target[d];
        const bool toolgates =
            t.target.kind == Target::Kind::Root || t.target.kind == Target::Kind::Macro;
        const Decl& decl = scan.decls[d];
        // A private import that leads to toolgate is recorded by name, so that a reader of the
        // referrers can tell when a declaration serves such imports alone. A public one may be
        // used from elsewhere and counts as an ordinary referrer.
        if (toolgates && !decl.unseen && !decl.pub &&
            (decl.kind == Decl::Kind::Use || decl.kind == Decl::Kind::Glob)) {
          refer(t.chain, &self);
        } else {
          refer(t.chain, nullptr);
        }
      }
    }
    for (uint32_t k = 0; k < files.size(); ++k) file_uses(k);
    // A second loop over all files, since a site in the last one can refer to an import in the
    // first.
    for (uint32_t k = 0; k < files.size(); ++k) {
      for (Import& i : uses[k].imports) {
        const Referrers& r = referrers[k][i.decl];
        i.referenced = r.others > 0 || !r.imports.empty();
      }
    }
  }

  // A site ends up in one of four places: `uses`, `pending`, `unsure`, or nowhere when it is not
  // toolgate's or not in its macro's form.
  void file_uses(uint32_t k) {
    const FileScan& scan = *files[k].scan;
    const Source& source = *files[k].source;
    Uses& out = uses[k];
    // The macro each site was read as, for the sites inside its call.
    std::vector<std::optional<Macro>> as(scan.sites.size());
    for (uint32_t i = 0; i < scan.sites.size(); ++i) {
      const Site& site = scan.sites[i];
      const std::string_view last = site.segments.back();
      const bool candidate = macro_named(last) || root_aliases.count(last);
      if (!candidate) continue;
      Found r = site.segments.size() == 1 && !site.leading
                    ? lookup(k, site.use.scope, last, Ns::Macro, 0, DeclRef{kNoPartner, 0})
                    : path(k, site.use.scope, site.leading, site.segments, Ns::Macro, 0,
                           DeclRef{kNoPartner, 0});
      // Counted before the tests below, so that an import stays referenced even when the site is
      // then dropped or unsure.
      refer(r.chain, nullptr);
      // `cfg!` and `select!` are called as `path!(…)`; the others stand in
      // attributes.
      const bool bang = site.bang;
      if (r.target.kind != Target::Kind::Macro) {
        // Unsure only of a name that is one of toolgate's: nothing says a
        // renamed import is toolgate's.
        const std::optional<Macro> m = macro_named(last);
        // A bare `cfg!` that a glob would bring is ambiguous with the
        // standard library's, which rustc refuses: a glob that cannot be
        // read leaves it the standard library's, unless `#[macro_use]` would
        // make it toolgate's without that glob.
        const bool std_cfg =
            m == Macro::Cfg && site.segments.size() == 1 && !r.explicit_unsure && macro_use.empty();
        if (r.unsure && m && is_bang(*m) == bang && !std_cfg) {
          out.unsure.push_back(Unsure{site.use.call_site, r.unsure});
        }
        continue;
      }
      // A bare `cfg!` through a glob import is ambiguous with the standard
      // library's, and rustc refuses it.
      if (r.target.macro == Macro::Cfg && r.glob && site.segments.size() == 1) continue;
      if (is_bang(r.target.macro) != bang) continue;
      if (r.unsure) {
        out.unsure.push_back(Unsure{site.use.call_site, r.unsure});
        continue;
      }
      as[i] = r.target.macro;
      Use u = site.use;
      u.macro = r.target.macro;
      // How the name was reached: `tg::cfg!` gives `tg`, a bare name with its own import gives
      // that name, and a bare one through a glob gives `*`.
      u.via = site.segments.size() == 1 && !site.leading && r.glob ? "*"
                                                                   : std::string(site.segments[0]);
      // The innermost call around it that is no macro of toolgate's: toolgate's
      // own hold a selector, not code.
      for (uint32_t c = site.in_call; c != kNoPartner; c = scan.sites[c].in_call) {
        if (!as[c]) {
          u.data_of = joined(scan.sites[c].segments);
          break;
        }
      }
      bool pending = false;
      // A `$` among the arguments means they depend on what a macro's expansion puts there, so the
      // use is set aside as pending and counted as unresolved.
      for (uint32_t t = u.args_first; t < u.args_last && !pending; ++t) {
        pending = source.tokens[t].is_punct('$');
      }
      if (pending) {
        ++out.unresolved;
        out.pending.push_back(std::move(u));
      } else {
        out.uses.push_back(std::move(u));
      }
    }
    std::stable_sort(out.uses.begin(), out.uses.end(), [](const Use& a, const Use& b) {
      return a.call_site.begin < b.call_site.begin;
    });
    // Paths through a name of the crate: `tg::…` keeps `use toolgate as tg;`.
    for (const PathStart& p : scan.paths) {
      if (!root_aliases.count(p.name)) continue;
      const Found r = lookup(k, p.scope, p.name, Ns::Type, 0, DeclRef{kNoPartner, 0});
      refer(r.chain, nullptr);
    }
    for (uint32_t d = 0; d < scan.decls.size(); ++d) {
      const Decl& decl = scan.decls[d];
      if (decl.kind != Decl::Kind::Use && decl.kind != Decl::Kind::Glob) continue;
      const Target& t = f[k].target[d].target;
      Import::Kind kind;
      // Imports that lead elsewhere, and globs of modules, are left out even if toolgate's names
      // can pass through them; the chains still count references to those.
      if (decl.kind == Decl::Kind::Glob && t.kind == Target::Kind::Root) {
        kind = Import::Kind::Glob;
      } else if (decl.kind == Decl::Kind::Use && t.kind == Target::Kind::Root) {
        kind = Import::Kind::Root;
      } else if (decl.kind == Decl::Kind::Use && t.kind == Target::Kind::Macro) {
        kind = Import::Kind::Macro;
      } else {
        continue;
      }
      Import i{kind, std::string(decl.alias), decl.keyword, decl.first, decl.next, decl.unseen};
      i.scope = decl.scope;
      i.pub = decl.pub;
      // Ties the import to its declaration, through which `run` finds its referrers once all files
      // are done.
      i.decl = d;
      out.imports.push_back(std::move(i));
    }
  }
};

// `run` asks for each declaration's target from depth 0, so all are settled when it returns, and a
// later lookup finds them kept. `recording` goes off last, so that later questions do not change
// `leaning`.
Names::Names(const std::vector<CrateFile>& files, const std::vector<std::string>& crates)
    : impl_(new Impl(files, crates)) {
  impl_->run();
  impl_->recording = false;
}

Names::~Names() = default;

const Uses& Names::uses(uint32_t file) const { return impl_->uses[file]; }

const Referrers& Names::referrers(DeclRef decl) const {
  return impl_->referrers[decl.file][decl.decl];
}

// True only when there is no doubt: an unsure answer is a no, and so is `cfg` through a glob,
// which is ambiguous with the standard library's.
bool Names::names_macro(uint32_t file, uint32_t scope, std::string_view name, Macro macro) const {
  const Found r = impl_->lookup(file, scope, name, Ns::Macro, 0, DeclRef{kNoPartner, 0});
  return r.target.kind == Target::Kind::Macro && r.target.macro == macro && !r.unsure &&
         (macro != Macro::Cfg || !r.glob);
}

Leaning Names::leaning() const { return impl_->leaning; }

// Reads from the scan alone what `index_decls` takes from the root: its top-level `extern crate`
// items for one of `crates`. The two conditions must agree, or `holds_alone` would compare against
// the wrong names.
Preludes preludes_of(const FileScan& root, const std::vector<std::string>& crates) {
  Preludes out;
  for (const Decl& d : root.decls) {
    if (d.kind != Decl::Kind::ExternCrate || d.unseen || d.scope != 0) continue;
    if (std::find(crates.begin(), crates.end(), d.path[0]) == crates.end()) continue;
    out.macro_use = out.macro_use || d.macro_use;
    out.names.emplace_back(d.alias);
  }
  return out;
}

// If `crate::a` writes `tg::cfg!` without importing `tg`, its leaning holds the name `tg`; a root
// with `extern crate toolgate as tg;` gives that name, so reading the file alone missed it and the
// answer is false. With no such item in the root, the name changes nothing.
bool holds_alone(const Leaning& leaning, const Preludes& root) {
  if (leaning.outside || (leaning.macro_use && root.macro_use)) return false;
  for (const std::string& n : leaning.names) {
    if (std::find(root.names.begin(), root.names.end(), n) != root.names.end()) return false;
  }
  return true;
}

// Asks in the type namespace, where a crate's name lives; doubt counts as no, as in `names_macro`.
bool Names::names_root(uint32_t file, uint32_t scope, std::string_view name) const {
  const Found r = impl_->lookup(file, scope, name, Ns::Type, 0, DeclRef{kNoPartner, 0});
  return r.target.kind == Target::Kind::Root && !r.unsure;
}

// Reads one file as if it were the whole crate, its top being the root. `scan` and `files` are
// declared before `names`, which refers to them, and the uses are copied out before all three go.
Uses find_uses(const Source& source, const std::vector<std::string>& crates) {
  const FileScan scan = scan_file(source);
  const std::vector<CrateFile> files{CrateFile{"crate", &source, &scan}};
  const Names names(files, crates);
  Uses out = names.uses(0);
  return out;
}

}  // namespace cli
}  // namespace toolgate
