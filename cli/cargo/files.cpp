/*
 * Turns what cargo describes into the source files to judge for each package. workspace_of()
 * reduces the description to members and targets; read_workspace() has owners() build the module
 * trees, on two or more cores from files read and lexed beforehand; package_files() joins the
 * trees back to the packages. The trees are indexed by member and target as the reading has them,
 * and since its targets may be ordered unlike the description's, the two are matched by path.
 */
#include "cargo/files.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>  // move

#include "cargo/package.h"
#include "host/parallel.h"

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

void add_all(std::vector<std::string>& to, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (std::find(to.begin(), to.end(), n) == to.end()) to.push_back(n);
  }
}

// A target that reaches a file outside any macro's call, and the file as
// its tree has it.
struct Reach1 {
  size_t member, target;
  const ModuleFile* file;
};

constexpr size_t kNone = static_cast<size_t>(-1);

// Whether target `t` of member `m`, as the workspace was read, is the build
// script: the targets are matched by their paths, whatever their order.
bool build_script(const Loaded& loaded, const WorkspaceRead& reading, size_t m, size_t t) {
  const fs::path& path = reading.workspace.members[m].targets[t];
  const Package& p = loaded.members[m];
  for (size_t i = 0; i < p.targets.size(); ++i) {
    if (p.targets[i] == path) return p.build_script[i];
  }
  return false;
}

// The index among `package`'s targets of the one whose root is `root`.
std::optional<size_t> target_index(const Package& package, const fs::path& root) {
  for (size_t i = 0; i < package.targets.size(); ++i) {
    if (package.targets[i] == root) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string crates_named(const PackageFiles& package, const RustFile& file) {
  std::string out;
  for (const InCrate& c : file.crates) {
    if (!out.empty()) out += ", ";
    out += "`" + package.crates[c.crate].rel + "` as `" + c.module + "`";
  }
  return out;
}

// Picks the lowest target index among the file's crates, whatever order they are listed in: crates
// of targets 2 and 0 give 0. Crates without an index, such as those of other members, are passed
// over; if none has one, `first` stays 0 and the package's first target is given. Null when
// `target_info` does not reach that index.
const TargetInfo* target_of(const Package& package, const PackageFiles& files,
                            const RustFile& file) {
  size_t first = 0;
  bool known = false;
  for (const InCrate& c : file.crates) {
    const std::optional<size_t>& t = files.crates[c.crate].target;
    if (t && (!known || *t < first)) first = *t;
    known = known || t;
  }
  return first < package.target_info.size() ? &package.target_info[first] : nullptr;
}

bool always_said(const LeftOut& left) {
  return left.why == LeftOut::Why::NotRegular || left.why == LeftOut::Why::Outside;
}

Workspace workspace_of(const Loaded& loaded) {
  Workspace ws;
  ws.root = loaded.workspace_root.empty() ? loaded.base : loaded.workspace_root;
  for (const Package& p : loaded.members) {
    ws.members.push_back(Member{p.name, p.root, p.targets, p.rust_version});
  }
  return ws;
}

// Members must agree in order, but targets may differ in it, since the early guess lists them as
// it finds them in the folders. The lists are copied before sorting because other code uses their
// order as an index.
bool same_workspace(const Workspace& a, const Workspace& b) {
  if (a.root != b.root || a.members.size() != b.members.size()) return false;
  for (size_t m = 0; m < a.members.size(); ++m) {
    const Member& x = a.members[m];
    const Member& y = b.members[m];
    std::vector<fs::path> tx = x.targets, ty = y.targets;
    std::sort(tx.begin(), tx.end());
    std::sort(ty.begin(), ty.end());
    if (x.name != y.name || x.root != y.root || x.rust_version != y.rust_version || tx != ty) {
      return false;
    }
  }
  return true;
}

// Walks with a stack of folders instead of recursion. Types come from symlink_status(), so links
// met on the way are neither followed nor listed, and a cycle of links cannot trap the walk. A
// folder that cannot be read ends only its own listing. The order of the result is unspecified, as
// the directory iterator's is.
std::vector<fs::path> rust_files_under(const fs::path& root) {
  std::vector<fs::path> out;
  std::vector<fs::path> dirs{root};
  while (!dirs.empty()) {
    const fs::path dir = std::move(dirs.back());
    dirs.pop_back();
    std::error_code ec;
    const bool manifest = fs::exists(fs::symlink_status(dir / "Cargo.toml", ec));
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      const std::string name = p.filename().string();
      if (name.empty() || name[0] == '.') continue;
      std::error_code e;
      const fs::file_type type = it->symlink_status(e).type();
      if (type == fs::file_type::directory) {
        // `target` is skipped only beside a Cargo.toml; a module folder `src/target/` is still
        // walked.
        if (!(manifest && name == "target")) dirs.push_back(p);
      } else if (type == fs::file_type::regular && p.extension() == ".rs") {
        out.push_back(p);
      }
    }
  }
  return out;
}

WorkspaceRead read_workspace(const Workspace& workspace, const ReadFile& read,
                             std::map<fs::path::string_type, LoadedFile> ahead) {
  WorkspaceRead out;
  std::mutex failed_lock;
  const ReadFile noting = [&](const fs::path& p) {
    auto found = ahead.find(p.native());
    LoadedFile got;
    if (found != ahead.end()) {
      got = std::move(found->second);
      ahead.erase(found);
    } else {
      got = read(p);
    }
    // Remembered so that package_files() can tell a file that failed to be read, which is an
    // error, from one that was refused, which is a mere note.
    if (got.status == LoadedFile::Status::Failed) {
      const std::lock_guard<std::mutex> hold(failed_lock);
      out.failed.insert(p);
    }
    return got;
  };
  out.workspace = workspace;
  out.ownership = owners(workspace, noting);
  return out;
}

// Each task writes only its own slot of `loaded`, so no lock is needed; the map, which threads
// could not fill together, is built once they are done.
std::map<fs::path::string_type, LoadedFile> read_ahead(const std::vector<fs::path>& files,
                                                       const ReadFile& read) {
  std::vector<LoadedFile> loaded(files.size());
  in_parallel(files.size(), [&](size_t i) {
    loaded[i] = read(files[i]);
    if (loaded[i].status == LoadedFile::Status::Read &&
        loaded[i].text.size() <= native::lexer::kMaxInput) {
      if (may_declare(loaded[i].text)) native::lexer::lex(loaded[i].text, loaded[i].tokens);
      loaded[i].lexed = true;
    }
  });
  std::map<fs::path::string_type, LoadedFile> out;
  for (size_t i = 0; i < files.size(); ++i) out.emplace(files[i].native(), std::move(loaded[i]));
  return out;
}

// With one core, nothing is read ahead. Otherwise the entries are looked up by their exact native
// path, so the listing starts from the canonical root; a file asked for under another spelling is
// simply read again.
WorkspaceRead read_workspace(const Workspace& workspace, const ReadFile& read) {
  if (cores() < 2) return read_workspace(workspace, read, {});
  return read_workspace(workspace, read,
                        read_ahead(rust_files_under(canonical_or_same(workspace.root)), read));
}

// The stages build on each other: packages are matched to members by name, editable files to the
// targets that reach them, then come each package's own crates, its files, the notes, and last the
// files left out, less those a note has told of. A package without a member of its name gets no
// files.
std::vector<PackageFiles> package_files(const Loaded& loaded, const WorkspaceRead& reading) {
  const Ownership& o = reading.ownership;
  const std::set<fs::path>& failed = reading.failed;
  std::vector<size_t> covered(loaded.members.size(), kNone);
  for (size_t m = 0; m < loaded.members.size(); ++m) {
    for (size_t k = 0; k < loaded.packages.size(); ++k) {
      if (loaded.packages[k].name == loaded.members[m].name) covered[m] = k;
    }
  }
  std::map<fs::path::string_type, std::vector<Reach1>> reaching;
  for (size_t m = 0; m < o.trees.size(); ++m) {
    for (size_t t = 0; t < o.trees[m].size(); ++t) {
      for (const ModuleFile& f : o.trees[m][t].files) {
        if (f.editable) reaching[f.path.native()].push_back(Reach1{m, t, &f});
      }
    }
  }

  std::vector<PackageFiles> out(loaded.packages.size());
  std::vector<size_t> member_of(loaded.packages.size(), kNone);
  for (size_t m = 0; m < covered.size(); ++m) {
    if (covered[m] != kNone) member_of[covered[m]] = m;
  }
  // Each package's crates, by (member, target): its own member's first.
  std::vector<std::map<std::pair<size_t, size_t>, size_t>> crate_index(out.size());
  // Gives the crate's index in package `k`, adding the crate at first sight. emplace() offers the
  // current size as the index, which holds because the push follows at once: the first crate gets
  // 0, the next 1, and asking for the first again gives 0 without a push. The tree must not be
  // empty, as its front file is taken for the root.
  auto crate_of = [&](size_t k, const Reach1& r, const std::vector<std::string>& names) {
    PackageFiles& p = out[k];
    std::map<std::pair<size_t, size_t>, size_t>& index = crate_index[k];
    const auto found = index.emplace(std::make_pair(r.member, r.target), p.crates.size());
    if (found.second) {
      const fs::path& root = o.trees[r.member][r.target].files.front().path;
      p.crates.push_back(CrateOf{root, relative_to(root, p.root), names});
      if (r.member == member_of[k]) {
        p.crates.back().target =
            target_index(loaded.packages[k], reading.workspace.members[r.member].targets[r.target]);
      }
    }
    return found.first->second;
  };
  for (size_t k = 0; k < loaded.packages.size(); ++k) {
    // Set before any crate is added, since crate_of() makes paths relative to it. The package's
    // own crates are added in this loop, even those with no editable file, so they come before the
    // crates of other members.
    out[k].root = canonical_or_same(loaded.packages[k].root);
    const size_t m = member_of[k];
    if (m == kNone) continue;
    for (size_t t = 0; t < o.trees[m].size(); ++t) {
      if (o.trees[m][t].files.empty()) continue;
      crate_of(k, Reach1{m, t, nullptr},
               crates_seen(loaded.members[m], build_script(loaded, reading, m, t)));
    }
  }
  // A file goes to one package, that of its first covered owner. With owners 0 and 2, and
  // `covered` holding none, 0 and 1, that is package 1. A file with no covered owner is dropped.
  for (const OwnedFile& f : o.files) {
    size_t k = kNone;
    for (size_t m : f.owners) {
      if (covered[m] != kNone) {
        k = covered[m];
        break;
      }
    }
    if (k == kNone) continue;
    const Package& judge = loaded.members[f.judge];
    const std::optional<Floor> floor =
        judge.rust_version ? parse_rust_version(*judge.rust_version) : std::nullopt;
    if (!floor) {
      out[k].left_out.push_back(LeftOut{f.path, member_of[k], LeftOut::Why::Unjudged, judge.name});
      continue;
    }
    RustFile file{
        f.path, relative_to(f.path, out[k].root), Settings{*floor, *judge.rust_version, {}}, {}};
    for (const Reach1& r : reaching[f.path.native()]) {
      // A target of a member that is not an owner adds neither crates nor modules.
      if (std::find(f.owners.begin(), f.owners.end(), r.member) == f.owners.end()) continue;
      const std::vector<std::string> names =
          crates_seen(loaded.members[r.member], build_script(loaded, reading, r.member, r.target));
      add_all(file.settings.crates, names);
      const size_t crate = crate_of(k, r, names);
      // One entry for each module path, so a file that one crate takes in twice is listed twice
      // with the same crate index.
      for (const std::string& m : r.file->modules) file.crates.push_back(InCrate{crate, m});
    }
    out[k].files.push_back(std::move(file));
  }

  // What each covered member's trees could not follow, said by the package
  // whose file the declaration stands in (else by the member's), once; and
  // the files under its folder that it does not compile.
  std::map<fs::path::string_type, size_t> package_of;
  for (size_t k = 0; k < out.size(); ++k) {
    for (const RustFile& f : out[k].files) package_of.emplace(f.path.native(), k);
  }
  std::set<std::string> said;
  std::set<fs::path::string_type> noted_paths;
  for (size_t k = 0; k < out.size(); ++k) {
    const size_t m = member_of[k];
    if (m == kNone) continue;
    for (const ModuleTree& tree : o.trees[m]) {
      for (const TreeNote& n : tree.notes) {
        const auto owner = package_of.find(n.file.native());
        if (owner != package_of.end() && owner->second != k) continue;
        std::string text = note_text(n, loaded.base);
        // `said` spans all packages, so a note met through two trees is kept only the first time.
        if (!said.insert(text).second) continue;
        // A module that rustc would need and cannot read, as a file that
        // cannot be read: what is refused (a FIFO, a link out) is only said.
        const bool error = (n.kind == TreeNote::Kind::Unreadable && !n.paths.empty() &&
                            failed.count(n.paths[0])) ||
                           (n.kind == TreeNote::Kind::Missing && !n.maybe_unused);
        // Normalised here and in the lookup below, so that `a/./b.rs` and `a/b.rs` match.
        for (const fs::path& q : n.paths) noted_paths.insert(q.lexically_normal().native());
        out[k].notes.push_back(FileNote{std::move(text), error});
      }
    }
  }
  // A second pass, because a file that one package leaves out may be noted under a later one, and
  // `noted_paths` must be complete first.
  for (size_t k = 0; k < out.size(); ++k) {
    const size_t m = member_of[k];
    if (m == kNone) continue;
    for (const LeftOut& l : o.left_out) {
      if (l.member != m) continue;
      // A file that a tree could not read is said there already.
      if (always_said(l) && noted_paths.count(l.path.lexically_normal().native())) continue;
      out[k].left_out.push_back(l);
    }
    std::sort(out[k].files.begin(), out[k].files.end(),
              [](const RustFile& a, const RustFile& b) { return a.rel < b.rel; });
  }
  // Notes of the whole workspace belong to no one package; the first carries them, as plain notes
  // and not as errors.
  if (!out.empty()) {
    for (const std::string& n : o.notes) out[0].notes.push_back(FileNote{n, false});
  }
  return out;
}

}  // namespace cli
}  // namespace toolgate
