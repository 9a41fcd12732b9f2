/*
 * Finds the manifest, runs `cargo metadata` on it and turns the JSON into the packages to judge,
 * each with its settings. load() drives the steps in order and stops at the first that fails,
 * leaving the reason in `error`. The caller's own work can run on this thread while cargo runs on
 * a second one, which is joined before its result is read. settings_of() comes last, as it drops
 * the packages without a rust-version.
 */
#include "cargo/metadata.h"

#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>  // move

#include "cargo/json.h"

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

namespace {

// The manifest named, else the nearest from the current folder up.
std::optional<fs::path> manifest_of(const std::optional<std::string>& manifest_path,
                                    std::string* error) {
  std::error_code ec;
  if (manifest_path) {
    fs::path manifest = fs::absolute(*manifest_path, ec);
    if (!fs::is_regular_file(manifest, ec)) {
      *error = "the manifest-path `" + *manifest_path + "` is no file";
      return std::nullopt;
    }
    return manifest;
  }
  // If the current folder cannot be told, the path is empty, the loop does not run and the error
  // below is given.
  const fs::path cwd = fs::current_path(ec);
  for (fs::path dir = cwd; !dir.empty(); dir = dir.parent_path()) {
    if (fs::is_regular_file(dir / "Cargo.toml", ec)) return dir / "Cargo.toml";
    // The root is its own parent, so without this the walk up would not end.
    if (dir == dir.parent_path()) break;
  }
  *error = "could not find `Cargo.toml` in `" + cwd.string() + "` or any parent directory";
  return std::nullopt;
}

// `cargo metadata` of `manifest`, with `meanwhile` run beside it.
Ran metadata(const Host& host, const fs::path& manifest,
             const std::function<void(const fs::path&)>& meanwhile) {
  const std::vector<std::string> command{
      cargo_command(), "metadata",  "--format-version", "1",
      "--no-deps",     "--offline", "--manifest-path",  manifest.string()};
  // With nothing to run beside it, no thread is needed.
  if (!meanwhile) return host.run(command);
  // Holds until the run succeeds: if it throws, `started` stays false and load() reports that
  // cargo could not be run, with the exception's text.
  Ran meta{false, -1, {}, {}};
  // The host runs one command at a time, and nothing else calls it until
  // the join.
  std::thread running([&] {
    // An exception that left the thread's function would end the whole process.
    try {
      meta = host.run(command);
    } catch (const std::exception& e) {
      meta.err = e.what();
    }
  });
  try {
    meanwhile(manifest);
  } catch (...) {
    // Join before rethrowing: destroying a thread that is still joinable ends the process, and
    // this one uses `meta` and `command` of this frame.
    running.join();
    throw;
  }
  running.join();
  return meta;
}

// The settings of each package; one that sets no rust-version is left out
// when others are covered, and is the error when it is alone.
bool settings_of(Loaded& out, const std::string& who, std::string* error) {
  // What is missing, and where to set it: no number to copy, as only the
  // package's authors know the oldest compiler it supports.
  auto unset = [&](const Package& p) {
    return "sets no `rust-version`, and " + who + " needs one: set it in " +
           (p.root / "Cargo.toml").string() +
           " to the oldest compiler that the package supports, or inherit the workspace's "
           "with `rust-version.workspace = true`";
  };
  std::vector<Package> judged;
  for (Package& p : out.packages) {
    if (!p.rust_version) {
      out.skipped.push_back("left out package `" + p.name + "`: it " + unset(p));
      continue;
    }
    const std::optional<Floor> floor = parse_rust_version(*p.rust_version);
    if (!floor) {
      *error = "package `" + p.name + "` has rust-version `" + *p.rust_version +
               "`, which is not of the form 1.Y or 1.Y.Z";
      return false;
    }
    // Copied before the package is moved away below. Both lists grow in the same turn, which keeps
    // settings[i] the settings of packages[i].
    out.settings.push_back(Settings{*floor, *p.rust_version, p.crates});
    judged.push_back(std::move(p));
  }
  // Empty only if no package had a rust-version, so none was moved from and packages[0] still has
  // its name and root for the message.
  if (judged.empty()) {
    *error = out.packages.size() == 1
                 ? "package `" + out.packages[0].name + "` " + unset(out.packages[0])
                 : "no package covered sets a `rust-version`, and " + who +
                       " needs one: set it in each to the oldest compiler that the package "
                       "supports";
    return false;
  }
  out.packages = std::move(judged);
  return true;
}

}  // namespace

// A CARGO that is set but empty counts as unset.
std::string cargo_command() { return !env("CARGO").empty() ? env("CARGO") : "cargo"; }

std::optional<Loaded> load(const Host& host, const std::optional<std::string>& manifest_path,
                           const Selection& selection, const std::string& who,
                           const std::function<void(const fs::path&)>& meanwhile,
                           std::string* error) {
  Loaded out;
  // Checked before cargo is started, so a mistyped option fails at once.
  if (selection.rust_version && !parse_rust_version(*selection.rust_version)) {
    *error = "`--rust-version " + *selection.rust_version + "` is not of the form 1.Y or 1.Y.Z";
    return std::nullopt;
  }
  const std::optional<fs::path> manifest = manifest_of(manifest_path, error);
  if (!manifest) return std::nullopt;
  out.manifest = *manifest;
  const Ran meta = metadata(host, out.manifest, meanwhile);
  if (!meta.started) {
    *error = "could not run `" + cargo_command() + " metadata`: " + meta.err;
    return std::nullopt;
  }
  if (meta.code != 0) {
    *error = "`cargo metadata` could not read " + out.manifest.string() + ":\n" + meta.err;
    return std::nullopt;
  }
  const std::unique_ptr<json::Value> doc = json::parse(meta.out, error);
  if (!doc) {
    *error = "`cargo metadata` printed no JSON that could be read: " + *error;
    return std::nullopt;
  }
  out.packages = packages_of(*doc, out.manifest, selection, error);
  out.members = members_of(*doc);
  out.workspace_root = (*doc)["workspace_root"].text;
  // The members get it too, not just the packages covered, so no member keeps a rust-version of
  // its own. As the value was parsed above, settings_of() then leaves no package out.
  if (selection.rust_version) {
    for (Package& p : out.packages) p.rust_version = selection.rust_version;
    for (Package& p : out.members) p.rust_version = selection.rust_version;
  }
  // The test for an empty list comes first because settings_of() would take it for packages that
  // lack a rust-version.
  if (out.packages.empty() || !settings_of(out, who, error)) return std::nullopt;
  std::error_code base_ec;
  out.base = fs::weakly_canonical(out.manifest.parent_path(), base_ec);
  // If links cannot be resolved, the folder is used as it was given.
  if (base_ec) out.base = out.manifest.parent_path();
  return out;
}

}  // namespace cli
}  // namespace toolgate
