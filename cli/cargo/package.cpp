/*
 * Turns parsed `cargo metadata` into `Package` values, and holds the version and path helpers used
 * around them. `package_from` does the conversion for both `packages_of`, which applies a
 * selection, and `members_of`, which takes the whole workspace. The helpers keep no state; the
 * path ones work on text alone, except `canonical_or_same`, which asks the file system.
 */
#include "cargo/package.h"

#include <algorithm>
#include <cstdint>  // uint64_t
#include <cstring>  // memcpy
#include <set>
#include <system_error>
#include <utility>  // move

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

Package package_from(const json::Value& p) {
  Package out;
  out.name = p["name"].text;
  out.id = p["id"].text;
  out.manifest_path = p["manifest_path"].text;
  out.root = fs::path(p["manifest_path"].text).parent_path();
  if (p["rust_version"].is_string()) out.rust_version = p["rust_version"].text;
  out.crates.push_back("toolgate");
  for (const json::Value& dep : p["dependencies"].items) {
    if (dep["name"].text != "toolgate") continue;
    Dependency d;
    d.kind = dep["kind"].text == "dev"     ? Dependency::Kind::Dev
             : dep["kind"].text == "build" ? Dependency::Kind::Build
                                           : Dependency::Kind::Normal;
    d.name = dep["rename"].is_string() ? dep["rename"].text : "toolgate";
    if (dep["target"].is_string()) d.target = dep["target"].text;
    out.toolgate.push_back(d);
    if (!dep["rename"].is_string()) continue;
    std::string name = dep["rename"].text;
    // Rust code writes a crate's hyphens as underscores: the rename `tool-g` is seen as `tool_g`.
    // `d.name` keeps the manifest's spelling.
    std::replace(name.begin(), name.end(), '-', '_');
    if (std::find(out.crates.begin(), out.crates.end(), name) == out.crates.end()) {
      out.crates.push_back(name);
    }
  }
  for (const json::Value& target : p["targets"].items) {
    // Skipping before the first push keeps `targets`, `build_script` and `target_info` the same
    // length, so one index serves all three.
    if (!target["src_path"].is_string()) continue;
    out.targets.emplace_back(target["src_path"].text);
    bool build = false;
    for (const json::Value& kind : target["kind"].items)
      build = build || kind.text == "custom-build";
    out.build_script.push_back(build);
    TargetInfo info;
    for (const json::Value& kind : target["kind"].items) info.kind.push_back(kind.text);
    for (const json::Value& type : target["crate_types"].items)
      info.crate_types.push_back(type.text);
    info.name = target["name"].text;
    info.src_path = target["src_path"].text;
    info.edition = target["edition"].is_string() ? target["edition"].text : "2015";
    if (target["doc"].kind == json::Value::Kind::Bool) info.doc = target["doc"].boolean;
    if (target["doctest"].kind == json::Value::Kind::Bool) info.doctest = target["doctest"].boolean;
    if (target["test"].kind == json::Value::Kind::Bool) info.test = target["test"].boolean;
    out.target_info.push_back(std::move(info));
  }
  return out;
}

}  // namespace

std::vector<std::string> crates_seen(const Package& package, bool build_script) {
  std::vector<std::string> out;
  for (const Dependency& d : package.toolgate) {
    if ((d.kind == Dependency::Kind::Build) != build_script) continue;
    // Added with the first entry that fits, so no such entry means an empty list. A lone dev entry
    // renamed `tg-x` gives `toolgate` and `tg_x` to a test, and nothing to the build script.
    if (out.empty()) out.push_back("toolgate");
    std::string name = d.name;
    std::replace(name.begin(), name.end(), '-', '_');
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

std::vector<Package> packages_of(const json::Value& metadata, const fs::path& manifest,
                                 const Selection& selection, std::string* error) {
  // The metadata's packages can include dependencies from elsewhere; the ids tell the members from
  // them.
  std::set<std::string> members;
  for (const json::Value& id : metadata["workspace_members"].items) members.insert(id.text);
  std::vector<Package> out;
  if (!selection.names.empty() || selection.workspace) {
    std::set<std::string> named(selection.names.begin(), selection.names.end());
    for (const json::Value& p : metadata["packages"].items) {
      if (!members.count(p["id"].text)) continue;
      if (selection.workspace || named.erase(p["name"].text)) out.push_back(package_from(p));
    }
    // A name left in the set fails the whole selection: members gathered so far are dropped, and
    // the first such name in sorted order is reported.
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
  // Both sides are resolved, so a relative path or a link to the manifest still finds its package.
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

std::vector<Package> members_of(const json::Value& metadata) {
  std::set<std::string> members;
  for (const json::Value& id : metadata["workspace_members"].items) members.insert(id.text);
  std::vector<Package> out;
  for (const json::Value& p : metadata["packages"].items) {
    if (members.count(p["id"].text)) out.push_back(package_from(p));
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
    // Five digits at most keep the number within 32 bits; the check after the loop then bars what
    // 16 bits cannot hold, so 65535 passes and 65536 does not.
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

namespace {

using Text = std::basic_string_view<fs::path::value_type>;

// The next name of `s` from `at`, which is 0 or just past a name; none past
// the last. A separator at the end, after a name, stands for an empty one,
// as the path's parts have it.
bool next_part(Text s, size_t& at, Text& part) {
  if (at > s.size()) return false;
  size_t from = at;
  while (from < s.size() && s[from] == '/') ++from;
  if (from == s.size()) {
    const bool trailing = at > 0 && from > at;
    // One past the end marks the walk as over: for `a/` the calls give `a`, then an empty part,
    // then none.
    at = s.size() + 1;
    part = {};
    return trailing;
  }
  size_t to = from;
  while (to < s.size() && s[to] != '/') ++to;
  part = s.substr(from, to - from);
  at = to;
  return true;
}

}  // namespace

int compare_paths(const fs::path& pa, const fs::path& pb) {
  if constexpr (fs::path::preferred_separator != '/') {
    return pa.compare(pb);
  } else {
    const Text a = pa.native();
    const Text b = pb.native();
    const bool ra = !a.empty() && a[0] == '/';
    const bool rb = !b.empty() && b[0] == '/';
    // Decided before any name, since `next_part` skips leading separators and would see `/a` and
    // `a` as equal.
    if (ra != rb) return ra ? 1 : -1;
    // What the two share decides nothing: the walk starts at the end of the
    // last name before they differ (or at the start), where both stand alike.
    size_t at = 0;
    const size_t shared = std::min(a.size(), b.size());
    // Eight bytes at a time: the paths of one package share most of theirs.
    constexpr size_t step = sizeof(uint64_t) / sizeof(fs::path::value_type);
    for (uint64_t x, y; at + step <= shared; at += step) {
      // The text need not be aligned for a uint64_t, hence memcpy. The words are tested for
      // equality alone, so byte order does not matter; the loop below finds the exact character.
      std::memcpy(&x, a.data() + at, sizeof x);
      std::memcpy(&y, b.data() + at, sizeof y);
      if (x != y) break;
    }
    while (at < shared && a[at] == b[at]) ++at;
    while (at > 0 && a[at - 1] != '/') --at;
    while (at > 0 && a[at - 1] == '/') --at;
    // Stepping back over the separators too matters for `a/` and `a//`: from 1, both give one
    // empty part and are equal, while from 2 just the second would.
    size_t i = at, j = at;
    for (;;) {
      Text x, y;
      const bool more_a = next_part(a, i, x);
      const bool more_b = next_part(b, j, y);
      if (!more_a || !more_b) return more_a == more_b ? 0 : more_a ? 1 : -1;
      // Whole names are compared, not the raw text: `a/b` comes before `a-b`, because `a` is a
      // prefix of `a-b`, though `/` sorts after `-`.
      if (const int c = x.compare(y)) return c;
    }
  }
}

// The error_code form turns a failure, such as a loop of links, into the fallback instead of an
// exception; that result may still hold links.
fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

std::string relative_to(const fs::path& file, const fs::path& root) {
  // A file under `root`, as the listing finds every one, by its text alone:
  // lexically_relative takes a thousand files' paths apart one by one.
  const auto& f = file.native();
  const auto& r = root.native();
  constexpr auto sep = fs::path::preferred_separator;
  // For root `/ws`, `/ws/src/a.rs` gives `src/a.rs`. The separator test keeps `/ws2/a.rs` out, and
  // the length test precedes it so that the two characters looked at exist.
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

// A type with no name here, a regular file's included, gets the general text, so callers must
// already know that the file is not regular.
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
