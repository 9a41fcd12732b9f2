#include "write/check.h"

#include "cargo/metadata.h"  // cargo_command
#include "write/write.h"

namespace toolgate {
namespace cli {

Check cargo_check(const Host& host, const std::filesystem::path& manifest) {
  const std::string cargo = cargo_command();
  const Ran ran = host.run(
      {cargo, "check", "--all-targets", "--color", "never", "--manifest-path", manifest.string()});
  if (!ran.started) return Check{false, ran.err};
  return Check{ran.code == 0, ran.err};
}

std::optional<std::string> put_back(const std::filesystem::path& path, const std::string& fixed,
                                    const std::string& was) {
  const Read now = read_file(path);
  if (!now.file) return now.error;
  if (now.file->bytes != fixed) return std::string("it changed on disk since it was fixed");
  return replace_file(path, *now.file, was);
}

}  // namespace cli
}  // namespace toolgate
