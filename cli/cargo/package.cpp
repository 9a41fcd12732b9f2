#include "cargo/package.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>  // move

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

bool inside(const fs::path& path, const fs::path& root) {
  const auto r = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r.first == root.end();
}

Package package_from(const json::Value& p) {
  Package out;
  out.name = p["name"].text;
  out.root = fs::path(p["manifest_path"].text).parent_path();
  if (p["rust_version"].is_string()) out.rust_version = p["rust_version"].text;
  out.crates.push_back("toolgate");
  for (const json::Value& dep : p["dependencies"].items) {
    if (dep["name"].text != "toolgate" || !dep["rename"].is_string()) continue;
    std::string name = dep["rename"].text;
    std::replace(name.begin(), name.end(), '-', '_');
    if (std::find(out.crates.begin(), out.crates.end(), name) == out.crates.end()) {
      out.crates.push_back(name);
    }
  }
  for (const json::Value& target : p["targets"].items) {
    if (target["src_path"].is_string()) out.targets.emplace_back(target["src_path"].text);
  }
  return out;
}

bool is_rust_file(const fs::path& p) { return p.extension() == ".rs"; }

}  // namespace

std::vector<Package> packages_of(const json::Value& metadata, const fs::path& manifest,
                                 const Selection& selection, std::string* error) {
  std::set<std::string> members;
  for (const json::Value& id : metadata["workspace_members"].items) members.insert(id.text);
  std::vector<Package> out;
  if (!selection.names.empty() || selection.workspace) {
    std::set<std::string> named(selection.names.begin(), selection.names.end());
    for (const json::Value& p : metadata["packages"].items) {
      if (!members.count(p["id"].text)) continue;
      if (selection.workspace || named.erase(p["name"].text)) out.push_back(package_from(p));
    }
    if (!named.empty()) {
      if (error) {
        *error = "package ID specification `" + *named.begin() +
                 "` did not match any packages of the workspace";
      }
      return {};
    }
    if (out.empty() && error) *error = "`cargo metadata` lists no member for " + manifest.string();
    return out;
  }
  const fs::path wanted = canonical_or_same(manifest);
  for (const json::Value& p : metadata["packages"].items) {
    if (canonical_or_same(fs::path(p["manifest_path"].text)) == wanted) {
      out.push_back(package_from(p));
      return out;
    }
  }
  for (const json::Value& p : metadata["packages"].items) {
    if (members.count(p["id"].text)) out.push_back(package_from(p));
  }
  if (out.empty() && error) {
    *error = "`cargo metadata` lists no package for " + manifest.string();
  }
  return out;
}

std::optional<Floor> parse_rust_version(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (;;) {
    const size_t dot = text.find('.', from);
    parts.push_back(text.substr(from, dot == std::string_view::npos ? dot : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  if (parts.size() > 3 || parts[0] != "1") return std::nullopt;
  uint32_t numbers[2] = {0, 0};
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i].size() > 5) return std::nullopt;
    uint32_t n = 0;
    for (char c : parts[i]) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (n > 0xFFFF) return std::nullopt;
    numbers[i - 1] = n;
  }
  return Floor{static_cast<uint16_t>(numbers[0]), static_cast<uint16_t>(numbers[1])};
}

std::string relative_to(const fs::path& file, const fs::path& root) {
  // A file under `root`, as the listing finds every one, by its text alone:
  // lexically_relative takes a thousand files' paths apart one by one.
  const auto& f = file.native();
  const auto& r = root.native();
  constexpr auto sep = fs::path::preferred_separator;
  if (!r.empty() && r.back() != sep && f.size() > r.size() + 1 && f[r.size()] == sep &&
      f[r.size() + 1] != sep && f.compare(0, r.size(), r) == 0) {
#ifdef _WIN32
    return fs::path(f.substr(r.size() + 1)).generic_string();
#else
    return f.substr(r.size() + 1);
#endif
  }
  return file.lexically_relative(root).generic_string();
}

Files rust_files(const Package& package) {
  Files out;
  const fs::path root = canonical_or_same(package.root);
  out.root = root;
  std::set<std::string> seen;
  std::vector<std::pair<std::string, fs::path>> found;
  // Folders can be reached twice (src/ and the lib target's), and so can
  // what is left out of them.
  std::set<std::string> noted;
  auto leave_out = [&](const fs::path& path, const std::string& why) {
    std::string note = "left out " + path.lexically_normal().string() + ": " + why;
    if (noted.insert(note).second) out.notes.push_back(std::move(note));
  };
  // `path` has no link in it when `resolved`; otherwise it is made so, and
  // must still lie in the package. A file that cannot be examined is kept, to
  // be reported when it cannot be read.
  auto add = [&](const fs::path& path, bool resolved) {
    const fs::path real = resolved ? path : canonical_or_same(path);
    if (!resolved && !inside(real, root)) {
      leave_out(path, "it leads outside the package");
      return;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(real, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
      leave_out(path, not_regular(status.type()));
      return;
    }
    std::string rel = relative_to(real, root);
    if (seen.insert(rel).second) found.emplace_back(std::move(rel), real);
  };
  std::set<fs::path> walked;
  auto walk = [&](const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    const fs::path real = canonical_or_same(dir);
    if (!inside(real, root)) {
      leave_out(dir, "it leads outside the package");
      return;
    }
    if (!walked.insert(real).second) return;
    // Not following links to folders, the walk stays where it started, so
    // only links to files need resolving.
    fs::recursive_directory_iterator it(real, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      const std::string name = p.filename().string();
      if (name[0] == '.') {
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      if (!is_rust_file(p)) continue;
      if (it->is_symlink(ec)) {
        if (!fs::is_directory(p, ec)) add(p, false);
      } else if (it->is_regular_file(ec)) {
        // The listing's own type, no stat of its own: read_regular_file
        // checks again on what it opens.
        std::string rel = relative_to(p, root);
        if (seen.insert(rel).second) found.emplace_back(std::move(rel), p);
      } else if (!it->is_directory(ec)) {
        add(p, true);
      }
    }
    if (ec) out.notes.push_back("could not list " + dir.string() + ": " + ec.message());
  };
  for (const char* dir : {"src", "tests", "examples", "benches"}) walk(root / dir);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(root / "build.rs", ec))) add(root / "build.rs", false);
  for (const fs::path& target : package.targets) {
    const fs::path real = canonical_or_same(target);
    if (!inside(real, root)) {
      leave_out(target, "it lies outside the package");
      continue;
    }
    add(real, true);
    if (real.parent_path() != root) walk(real.parent_path());
  }
  std::sort(found.begin(), found.end());
  for (auto& f : found) out.files.push_back(std::move(f.second));
  return out;
}

std::string not_regular(fs::file_type type) {
  const char* what = type == fs::file_type::directory   ? "a folder"
                     : type == fs::file_type::symlink   ? "a symbolic link"
                     : type == fs::file_type::fifo      ? "a FIFO"
                     : type == fs::file_type::socket    ? "a socket"
                     : type == fs::file_type::character ? "a device"
                     : type == fs::file_type::block     ? "a device"
                                                        : nullptr;
  return what ? std::string("it is ") + what + ", not a regular file" : "it is not a regular file";
}

}  // namespace cli
}  // namespace toolgate
