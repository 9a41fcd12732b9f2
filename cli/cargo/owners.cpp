/*
 * Merges the module trees of a workspace's members into one answer: who owns each reached file,
 * which member judges it, and why other .rs files under a member's folder are left out. `run`
 * makes three passes whose order matters: it loads all members' trees, settles owners file by
 * file, then walks the folders, where `consider` looks up what the first two passes stored.
 * Lookups compare paths as text, so they need paths with links resolved. An `Owners` serves one
 * call, since `run` moves its result out.
 */
#include "cargo/owners.h"

#include <algorithm>
#include <array>
#include <map>
#include <system_error>
#include <utility>  // move

#include "cargo/package.h"

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

// Compares whole path parts, so `/ws2/a` is not inside `/ws`, while `/ws` is inside itself. It
// looks at the text alone: links must be resolved before the call.
bool inside(const fs::path& path, const fs::path& root) {
  const auto r = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r.first == root.end();
}

std::string not_regular_text(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::character:
    case fs::file_type::block:
      return "a device";
    case fs::file_type::directory:
      return "a folder";
    default:
      return "not a regular file";
  }
}

// A rust-version's numbers, for ordering only; cargo has checked them. One
// that does not read as numbers orders lowest, as a missing one does.
std::optional<std::array<unsigned long, 3>> numbers(const std::optional<std::string>& version) {
  if (!version) return std::nullopt;
  std::array<unsigned long, 3> out{0, 0, 0};
  size_t part = 0;
  size_t digits = 0;
  for (char c : *version) {
    if (c == '.') {
      if (digits == 0 || ++part == out.size()) return std::nullopt;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 9) {
      // The limit of nine digits keeps each part below a billion, which fits an unsigned long of
      // 32 bits.
      out[part] = out[part] * 10 + static_cast<unsigned long>(c - '0');
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  return out;
}

// Whose folder a file is in: the nearest folder above it with a Cargo.toml.
struct Home {
  enum class Kind : uint8_t { None, Member, Foreign };
  Kind kind = Kind::None;
  size_t member = 0;
  fs::path manifest;  // Foreign
};

class Owners {
 public:
  Owners(const Workspace& workspace, const ReadFile& read)
      : ws_(workspace), read_(read), root_(canonical_or_same(workspace.root)) {
    for (size_t i = 0; i < ws_.members.size(); ++i) {
      roots_.push_back(canonical_or_same(ws_.members[i].root));
      by_root_.emplace(roots_.back().native(), i);
    }
  }

  Ownership run() {
    const Reader guarded{[](const fs::path& p) {
                           std::error_code ec;
                           return fs::exists(fs::status(p, ec));
                         },
                         [this](const fs::path& p) { return load(p); }};
    out_.trees.resize(ws_.members.size());
    for (size_t m = 0; m < ws_.members.size(); ++m) {
      for (const fs::path& target : ws_.members[m].targets) {
        out_.trees[m].push_back(module_tree(target, guarded));
        for (const ModuleFile& f : out_.trees[m].back().files) {
          // Several targets and members may reach one file; `add` drops repeats, and as m only
          // grows, both lists stay in member order.
          Reached& r = reached_[f.path];
          add(f.editable ? r.editable : r.macro, m);
        }
        for (const DataFile& d : out_.trees[m].back().data) {
          data_.emplace(canonical_or_same(d.path), d.macro);
        }
      }
    }
    // The map's order makes `out_.files` sorted by path. A file with no editable reach gets no
    // owner here and is left for `consider` to explain.
    for (const auto& [path, r] : reached_) {
      if (r.editable.empty()) continue;
      std::vector<size_t> owners;
      const Home home = home_of(path.parent_path());
      if (home.kind == Home::Kind::None) {
        owners = r.editable;
      } else if (home.kind == Home::Kind::Member && has(r.editable, home.member)) {
        // The folder's own member owns the file provided it reaches it too; when just other
        // members do, the file has no owner and is dropped below.
        owners.push_back(home.member);
      }
      if (owners.empty()) continue;
      // Judged by every member that compiles it, owner or not: one that
      // reaches into another's folder by `#[path]` builds the file on its
      // own oldest compiler too, and would lose what a higher floor drops.
      size_t judge = r.editable.front();
      for (size_t m : r.editable) {
        // The comparison is strict, so a tie keeps the earlier member: with 1.70, 1.65 and 1.65
        // the judge is the second.
        if (lower(m, judge)) judge = m;
      }
      owned_[path] = owners;
      out_.files.push_back(OwnedFile{path, std::move(owners), judge});
    }
    for (size_t m = 0; m < ws_.members.size(); ++m) list(m);
    std::sort(out_.left_out.begin(), out_.left_out.end(), [](const LeftOut& a, const LeftOut& b) {
      return a.member != b.member ? a.member < b.member : a.path < b.path;
    });
    return std::move(out_);
  }

 private:
  struct Reached {
    std::vector<size_t> editable;
    std::vector<size_t> macro;
  };

  static bool has(const std::vector<size_t>& v, size_t m) {
    return std::find(v.begin(), v.end(), m) != v.end();
  }
  static void add(std::vector<size_t>& v, size_t m) {
    if (!has(v, m)) v.push_back(m);
  }

  // A missing or unreadable version is below any that reads as numbers, and two such are equal.
  // Numbers are compared, not text: 1.9 is lower than 1.10.
  bool lower(size_t a, size_t b) const {
    const auto va = numbers(ws_.members[a].rust_version);
    const auto vb = numbers(ws_.members[b].rust_version);
    if (!va) return static_cast<bool>(vb);
    return vb && *va < *vb;
  }

  // What the module trees read: files inside the workspace, regular ones.
  LoadedFile load(const fs::path& p) {
    LoadedFile out;
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(p, ec);
    if (!fs::exists(own)) return out;
    const bool link = own.type() == fs::file_type::symlink;
    // A plain file needs just its folder resolved, which is cached; a link must be resolved in
    // full, as it may lead to another folder.
    const fs::path real = link ? canonical_or_same(p) : resolved_folder(p) / p.filename();
    const fs::file_status status = link ? fs::status(real, ec) : own;
    // A link that leads nowhere is, to rustc, no file.
    if (!fs::exists(status)) return out;
    out.real = real;
    // Tested on the resolved path, so a link inside the workspace that leads out is refused as
    // well.
    if (!inside(real, root_)) {
      out.status = LoadedFile::Status::Refused;
      out.why = "it lies outside the workspace";
      return out;
    }
    // Must come before `read_`, since opening a FIFO can block.
    if (!fs::is_regular_file(status)) {
      out.status = LoadedFile::Status::Refused;
      out.why = "it is " + not_regular_text(status.type()) + ", not a regular file";
      return out;
    }
    out = read_(real);
    out.real = real;
    return out;
  }

  // The folder of `p` with its links resolved, once for each folder: a
  // crate's files share a few folders, and resolving one asks the system
  // about each of its parts.
  const fs::path& resolved_folder(const fs::path& p) {
    const fs::path dir = p.parent_path();
    // One lookup both finds and inserts. Map entries do not move, so the returned reference
    // outlasts later inserts.
    const auto found = folders_.try_emplace(dir.native());
    if (found.second) found.first->second = canonical_or_same(dir);
    return found.first->second;
  }

  // Climbs from `dir` to the nearest manifest, no higher than the workspace's root, and caches the
  // answer for each folder passed: from `/ws/a/src/x` with a manifest in `/ws/a`, that is three
  // folders.
  Home home_of(const fs::path& dir) {
    std::vector<fs::path> passed;
    Home home;
    for (fs::path d = dir;; d = d.parent_path()) {
      const auto cached = homes_.find(d.native());
      if (cached != homes_.end()) {
        home = cached->second;
        break;
      }
      passed.push_back(d);
      if (!inside(d, root_)) break;
      std::error_code ec;
      if (fs::exists(fs::symlink_status(d / "Cargo.toml", ec))) {
        const auto member = by_root_.find(d.native());
        // A manifest at the workspace's root where no member stands leaves Kind::None, so the
        // files there go to whichever members reach them.
        if (member != by_root_.end()) {
          home = Home{Home::Kind::Member, member->second, {}};
        } else if (d != root_) {
          home = Home{Home::Kind::Foreign, 0, d / "Cargo.toml"};
        }
        break;
      }
      if (d == root_ || d == d.parent_path()) break;
    }
    for (const fs::path& d : passed) homes_.emplace(d.native(), home);
    return home;
  }

  void leave_out(size_t m, const fs::path& path, LeftOut::Why why, std::string detail = "") {
    out_.left_out.push_back(LeftOut{path, m, why, std::move(detail)});
  }

  // Why a .rs file under member `m`'s folder is not its own, if it is not.
  void consider(size_t m, const fs::path& file, const fs::path& listed) {
    const auto owned = owned_.find(file);
    if (owned != owned_.end() && has(owned->second, m)) return;
    const Home home = home_of(file.parent_path());
    if (home.kind == Home::Kind::Foreign || (home.kind == Home::Kind::Member && home.member != m)) {
      const fs::path manifest =
          home.kind == Home::Kind::Foreign ? home.manifest : roots_[home.member] / "Cargo.toml";
      leave_out(m, listed, LeftOut::Why::OtherPackage,
                manifest.lexically_relative(roots_[m]).generic_string());
      return;
    }
    const auto r = reached_.find(file);
    if (r != reached_.end() && has(r->second.macro, m)) {
      leave_out(m, listed, LeftOut::Why::MacroOnly);
      return;
    }
    const auto d = data_.find(file);
    if (d != data_.end()) {
      leave_out(m, listed, LeftOut::Why::Data, d->second);
      return;
    }
    leave_out(m, listed, LeftOut::Why::Unreached);
  }

  // Every .rs file under the member's folder, by a walk that keeps its own
  // stack of folders: no link to a folder is followed, so it ends.
  void list(size_t m) {
    const fs::path& root = roots_[m];
    std::vector<fs::path> dirs{root};
    while (!dirs.empty()) {
      const fs::path dir = std::move(dirs.back());
      dirs.pop_back();
      std::error_code ec;
      const bool manifest = dir == root_ || fs::exists(fs::symlink_status(dir / "Cargo.toml", ec));
      fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
      // `increment(ec)` reports a failure instead of throwing; what was listed before it is kept,
      // and the note below names the folder.
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code e;
        const bool rust = p.extension() == ".rs";
        // Links come first because `is_directory` follows them and would send the walk into a
        // linked folder.
        if (it->is_symlink(e)) {
          if (!rust || fs::is_directory(p, e)) continue;
          const fs::path real = canonical_or_same(p);
          // Measured against the member's folder, not the workspace's: a link into a sibling
          // member's folder is Outside too.
          if (!inside(real, root)) {
            leave_out(m, p, LeftOut::Why::Outside);
            continue;
          }
          const fs::file_status status = fs::status(real, e);
          if (fs::exists(status) && !fs::is_regular_file(status)) {
            leave_out(m, p, LeftOut::Why::NotRegular, not_regular_text(status.type()));
            continue;
          }
          consider(m, real, p);
        } else if (it->is_directory(e)) {
          // Skipped beside a manifest alone, so a module folder such as `src/target` is still
          // walked.
          if (manifest && name == "target") continue;
          if (by_root_.count(p.native())) continue;  // listed as its own member
          // Folders of packages that are not members are walked too, so that their files are
          // listed as OtherPackage.
          dirs.push_back(p);
        } else if (!rust) {
          continue;
        } else if (it->is_regular_file(e)) {
          consider(m, p, p);
        } else {
          leave_out(m, p, LeftOut::Why::NotRegular, not_regular_text(it->symlink_status(e).type()));
        }
      }
      if (ec) out_.notes.push_back("could not list " + dir.string() + ": " + ec.message());
    }
  }

  // This and the reader are held by reference, so both must outlive the object.
  const Workspace& ws_;
  const ReadFile& read_;
  const fs::path root_;
  std::vector<fs::path> roots_;  // each member's, links resolved
  std::map<fs::path::string_type, size_t> by_root_;
  std::map<fs::path, Reached, PathLess> reached_;
  std::map<fs::path, std::string, PathLess> data_;
  std::map<fs::path, std::vector<size_t>, PathLess> owned_;
  std::map<fs::path::string_type, Home> homes_;
  std::map<fs::path::string_type, fs::path> folders_;
  Ownership out_;
};

}  // namespace

std::string why_text(const LeftOut& left) {
  switch (left.why) {
    case LeftOut::Why::Unreached:
      return "no target reaches it";
    case LeftOut::Why::OtherPackage:
      return "in the folder of another package (" + left.detail + ")";
    case LeftOut::Why::MacroOnly:
      return "reached only through a macro call";
    case LeftOut::Why::Data:
      return "read as data by " + left.detail + "!";
    case LeftOut::Why::Outside:
      return "it leads outside the package";
    case LeftOut::Why::NotRegular:
      return "it is " + left.detail + ", not a regular file";
    case LeftOut::Why::Unjudged:
      return "package `" + left.detail + "` compiles it too, and sets no rust-version";
  }
  // Reached by a value outside the enumerators; with no default case, a compiler can warn of an
  // enumerator left unhandled.
  return "";
}

Ownership owners(const Workspace& workspace, const ReadFile& read) {
  return Owners(workspace, read).run();
}

}  // namespace cli
}  // namespace toolgate
