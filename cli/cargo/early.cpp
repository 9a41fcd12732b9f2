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
  const std::optional<std::string> name = toml_string(text, "package.name", nullptr);
  const std::optional<std::string> rust_version =
      toml_string(text, "package.rust-version", nullptr);
  if (!name || !rust_version) return std::nullopt;
  const std::optional<Floor> floor = parse_rust_version(*rust_version);
  if (!floor) return std::nullopt;
  return Guess{*name, Settings{*floor, *rust_version, {"toolgate"}}};
}

}  // namespace cli
}  // namespace toolgate
