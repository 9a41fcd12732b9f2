/*
 * Guesses, from the text of a Cargo.toml and the folders beside it, what `cargo metadata` would
 * describe. guess_of() takes the name and rust-version; guessed_load() then builds a Loaded of one
 * package from that guess and the target files found on disk. Neither reports an error: without a
 * plain name and version there is no guess, and a target file that is absent is left out.
 */
#include "cargo/early.h"

#include <fstream>
#include <iterator>  // istreambuf_iterator

#include "cargo/config.h"  // toml_string

namespace toolgate {
namespace cli {

std::optional<Guess> guess_of(const std::filesystem::path& manifest) {
  std::ifstream in(manifest, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // No error text is asked for: an inherited version gives none in either spelling,
  // `rust-version.workspace = true` being another key and `{ workspace = true }` no string.
  const std::optional<std::string> name = toml_string(text, "package.name", nullptr);
  const std::optional<std::string> rust_version =
      toml_string(text, "package.rust-version", nullptr);
  if (!name || !rust_version) return std::nullopt;
  const std::optional<Floor> floor = parse_rust_version(*rust_version);
  if (!floor) return std::nullopt;
  return Guess{*name, Settings{*floor, *rust_version, {"toolgate"}}};
}

Loaded guessed_load(const std::filesystem::path& manifest, const Guess& guess) {
  namespace fs = std::filesystem;
  Loaded out;
  out.manifest = manifest;
  out.base = manifest.parent_path();
  out.workspace_root = out.base;
  Package p;
  p.name = guess.name;
  p.root = out.base;
  p.rust_version = guess.settings.rust_version;
  p.crates = {"toolgate"};
  p.toolgate.push_back(Dependency{Dependency::Kind::Normal, "toolgate", std::nullopt});
  std::error_code ec;
  // `targets` and `build_script` are parallel, so both grow together here, and only for a regular
  // file.
  auto target = [&](const fs::path& file, bool build) {
    if (fs::is_regular_file(file, ec)) {
      p.targets.push_back(file);
      p.build_script.push_back(build);
    }
  };
  target(p.root / "src" / "lib.rs", false);
  target(p.root / "src" / "main.rs", false);
  // Each folder's `x.rs` and `x/main.rs`, in no order that matters: the
  // workspace is compared target by target.
  for (const fs::path& dir :
       {p.root / "src" / "bin", p.root / "examples", p.root / "tests", p.root / "benches"}) {
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".rs") {
        target(it->path(), false);
      } else if (it->is_directory(ec)) {
        target(it->path() / "main.rs", false);
      }
    }
    ec.clear();
  }
  target(p.root / "build.rs", true);
  // Must be copied before `p` is moved into `members` below.
  out.packages.push_back(p);
  out.settings.push_back(guess.settings);
  out.members.push_back(std::move(p));
  return out;
}

}  // namespace cli
}  // namespace toolgate
