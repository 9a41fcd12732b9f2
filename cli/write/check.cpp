/*
 * Runs `cargo check` over chosen packages and restores a file that was rewritten earlier.
 */
#include "write/check.h"

#include "cargo/metadata.h"  // cargo_command
#include "write/write.h"

namespace toolgate {
namespace cli {

std::vector<std::string> check_command(const CheckOf& of) {
  std::vector<std::string> argv{cargo_command(), "check", "--all-targets", "--manifest-path",
                                of.manifest.string()};
  for (const std::string& p : of.packages) {
    argv.push_back("-p");
    argv.push_back(p);
  }
  // The user's words go after the package list and before `--color`, unchanged.
  argv.insert(argv.end(), of.cargo_args.begin(), of.cargo_args.end());
  argv.push_back("--color");
  argv.push_back(of.color ? "always" : "never");
  return argv;
}

Check cargo_check(const Host& host, const CheckOf& of) {
  const Ran ran = host.run_shown(check_command(of));
  // A failed start carries a message; a failed build gives `ok` false with an empty one.
  if (!ran.started) return Check{false, ran.err};
  return Check{ran.code == 0, ""};
}

std::optional<std::string> put_back(const std::filesystem::path& path, const std::string& fixed,
                                    const std::string& was) {
  const Read now = read_file(path);
  if (!now.file) return now.error;
  if (now.file->bytes != fixed) return std::string("it changed on disk since it was fixed");
  // Passing the fresh snapshot lets `replace_file` notice a change made after the comparison
  // above.
  return replace_file(path, *now.file, was);
}

}  // namespace cli
}  // namespace toolgate
