#include "write/vcs.h"

#include <system_error>

#include "cargo/package.h"  // relative_to

namespace toolgate {
namespace cli {

std::map<std::string, FileState> parse_status(std::string_view porcelain) {
  std::map<std::string, FileState> out;
  size_t at = 0;
  while (at + 3 < porcelain.size()) {
    const size_t end = porcelain.find('\0', at);
    const std::string_view entry =
        porcelain.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? porcelain.size() : end + 1;
    if (entry.size() < 4) continue;
    const char x = entry[0], y = entry[1];
    FileState state = FileState::Clean;
    if ((x == '?' && y == '?') || (x == '!' && y == '!')) {
      state = FileState::Untracked;
    } else if (y != ' ') {
      state = FileState::Dirty;
    } else if (x != ' ') {
      state = FileState::Staged;
    }
    out[std::string(entry.substr(3))] = state;
    // A rename or copy names its source next, which is no file of ours.
    if (x == 'R' || x == 'C') {
      const size_t next = porcelain.find('\0', at);
      at = next == std::string_view::npos ? porcelain.size() : next + 1;
    }
  }
  return out;
}

std::optional<std::string> refusal(const std::vector<std::pair<std::string, FileState>>& files,
                                   Allowed allowed) {
  std::string dirty, staged;
  for (const auto& f : files) {
    switch (f.second) {
      case FileState::Clean:
        break;
      case FileState::Staged:
        if (!allowed.dirty && !allowed.staged) staged += "  * " + f.first + " (staged)\n";
        break;
      case FileState::Dirty:
        if (!allowed.dirty) dirty += "  * " + f.first + " (dirty)\n";
        break;
      case FileState::Untracked:
        if (!allowed.dirty) dirty += "  * " + f.first + " (untracked)\n";
        break;
    }
  }
  if (dirty.empty() && staged.empty()) return std::nullopt;
  if (!dirty.empty()) {
    return "the working directory of this package has uncommitted changes, and `cargo toolgate "
           "fix` can potentially perform destructive changes; if you'd like to suppress this "
           "error pass `--allow-dirty`, or commit the changes to these files:\n\n" +
           dirty + staged;
  }
  return "the working directory of this package has staged changes, and `cargo toolgate fix` "
         "can potentially perform destructive changes; if you'd like to suppress this error pass "
         "`--allow-staged`, `--allow-dirty`, or commit the changes to these files:\n\n" +
         staged;
}

std::optional<std::string> vcs_refusal(const Host& host, const std::filesystem::path& base,
                                       const std::vector<VcsFile>& files, Allowed allowed) {
  namespace fs = std::filesystem;
  const Ran top = host.run({"git", "-C", base.string(), "rev-parse", "--show-toplevel"});
  if (!top.started || top.code != 0) {
    return std::string(
        "no VCS found for this package and `cargo toolgate fix` can potentially perform "
        "destructive changes; if you'd like to suppress this error pass `--allow-no-vcs`");
  }
  std::string root = top.out;
  while (!root.empty() && (root.back() == '\n' || root.back() == '\r')) root.pop_back();
  std::error_code ec;
  fs::path top_dir = fs::weakly_canonical(root, ec);
  if (ec) top_dir = root;
  std::vector<std::string> status{"git",
                                  "-C",
                                  top_dir.string(),
                                  "status",
                                  "--porcelain=v1",
                                  "-z",
                                  "--untracked-files=all",
                                  "--ignored=matching",
                                  "--"};
  for (const VcsFile& f : files) status.push_back(f.path.string());
  const Ran st = host.run(status);
  if (!st.started || st.code != 0) {
    return "could not read the state of the files to fix from `git status`: " + st.err;
  }
  const std::map<std::string, FileState> states = parse_status(st.out);
  std::vector<std::pair<std::string, FileState>> shown;
  for (const VcsFile& f : files) {
    const auto found = states.find(relative_to(f.path, top_dir));
    shown.emplace_back(f.shown, found == states.end() ? FileState::Clean : found->second);
  }
  return refusal(shown, allowed);
}

}  // namespace cli
}  // namespace toolgate
