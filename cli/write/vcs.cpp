#include "write/vcs.h"

#include <system_error>

#include "cargo/package.h"  // relative_to, canonical_or_same

namespace toolgate {
namespace cli {

namespace fs = std::filesystem;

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
    if (x == '?' && y == '?') {
      state = FileState::Untracked;
    } else if (x == '!' && y == '!') {
      state = FileState::Ignored;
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

FileState state_of(const std::map<std::string, FileState>& states, const std::string& rel) {
  if (const auto found = states.find(rel); found != states.end()) return found->second;
  for (size_t slash = rel.rfind('/'); slash != std::string::npos && slash > 0;
       slash = rel.rfind('/', slash - 1)) {
    if (const auto found = states.find(rel.substr(0, slash + 1)); found != states.end()) {
      return found->second;
    }
  }
  return FileState::Clean;
}

namespace {

// The characters that `word` takes on a Windows command line, its space
// included: in quotes, each backslash and quote possibly doubled.
size_t quoted_length(const std::string& word) {
  size_t n = word.size() + 3;
  for (char c : word) n += c == '\\' || c == '"';
  return n;
}

}  // namespace

std::vector<std::vector<std::string>> batches(const std::vector<std::string>& fixed,
                                              const std::vector<std::string>& paths, size_t limit) {
  size_t base = 0;
  for (const std::string& w : fixed) base += quoted_length(w);
  std::vector<std::vector<std::string>> out;
  size_t used = limit;  // the current batch is full: none begun yet
  for (const std::string& p : paths) {
    const size_t n = quoted_length(p);
    if (out.empty() || used + n > limit) {
      out.emplace_back();
      used = base;
    }
    out.back().push_back(p);
    used += n;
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
      case FileState::Ignored:
        if (!allowed.dirty) dirty += "  * " + f.first + " (ignored)\n";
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

namespace {

const char kNoVcs[] =
    "no VCS found for this package and `cargo toolgate fix` can potentially perform "
    "destructive changes; if you'd like to suppress this error pass `--allow-no-vcs`";

// What `git rev-parse --show-toplevel` says of `dir`: its top, none for no
// repository, and `missing` when git could not be started.
std::optional<fs::path> top_of(const Host& host, const fs::path& dir, std::string* missing) {
  const Ran top = host.run({"git", "-C", dir.string(), "rev-parse", "--show-toplevel"});
  if (!top.started) {
    if (missing) *missing = top.err;
    return std::nullopt;
  }
  if (top.code != 0) return std::nullopt;
  std::string root = top.out;
  while (!root.empty() && (root.back() == '\n' || root.back() == '\r')) root.pop_back();
  if (root.empty()) return std::nullopt;
  return canonical_or_same(root);
}

// The repository of each folder, found from the top of `base`'s: a folder
// holds a repository of its own only where `.git` lies in it or in a
// folder between it and that top, and git is asked only of those, so that
// an ordinary package costs one question.
class Repositories {
 public:
  Repositories(const Host& host, fs::path top) : host_(host), top_(std::move(top)) {}

  std::optional<fs::path> of(const fs::path& dir) {
    if (const auto found = known_.find(dir); found != known_.end()) return found->second;
    std::optional<fs::path> repo;
    std::error_code ec;
    if (dir == top_) {
      repo = top_;
    } else if (fs::exists(dir / ".git", ec)) {
      repo = top_of(host_, dir, nullptr);
    } else if (dir.has_parent_path() && dir.parent_path() != dir) {
      repo = of(dir.parent_path());
    } else {
      repo = std::nullopt;  // outside every repository up to the root
    }
    known_[dir] = repo;
    return repo;
  }

 private:
  const Host& host_;
  const fs::path top_;
  std::map<fs::path, std::optional<fs::path>> known_;
};

// The status of `rels` in the repository at `top`, asked in batches that
// fit a command line; none, with `error` set, when git fails.
std::optional<std::map<std::string, FileState>> status_of(const Host& host, const fs::path& top,
                                                          const std::vector<std::string>& rels,
                                                          std::string* error) {
  // Paths as they are, never as patterns: `[`, `*` and `:` are a file
  // name's own.
  const std::vector<std::string> command{"git",
                                         "-C",
                                         top.string(),
                                         "--literal-pathspecs",
                                         "status",
                                         "--porcelain=v1",
                                         "-z",
                                         "--untracked-files=all",
                                         "--ignored=matching",
                                         "--"};
  std::map<std::string, FileState> states;
  for (const std::vector<std::string>& batch : batches(command, rels)) {
    std::vector<std::string> argv = command;
    argv.insert(argv.end(), batch.begin(), batch.end());
    const Ran st = host.run(argv);
    if (!st.started || st.code != 0) {
      *error = "could not read the state of the files to fix from `git status` in " + top.string() +
               ": " + st.err;
      return std::nullopt;
    }
    for (auto& entry : parse_status(st.out)) states.insert(std::move(entry));
  }
  return states;
}

}  // namespace

std::optional<fs::path> repository_top(const Host& host, const fs::path& dir) {
  return top_of(host, dir, nullptr);
}

std::optional<std::string> vcs_refusal(const Host& host, const fs::path& base,
                                       const std::vector<VcsFile>& files, Allowed allowed) {
  std::string missing;
  const std::optional<fs::path> top = top_of(host, base, &missing);
  if (!missing.empty()) {
    return "git could not be run (" + missing +
           "), so whether the files to fix hold work that is not committed cannot be told, and "
           "`cargo toolgate fix` can potentially perform destructive changes; install git, or "
           "if you'd like to suppress this error pass `--allow-no-vcs`";
  }
  if (!top) return std::string(kNoVcs);
  // The files of each repository, in the order given.
  Repositories repositories(host, *top);
  std::map<fs::path, std::vector<size_t>> by_repo;
  std::string outside;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::optional<fs::path> repo =
        repositories.of(canonical_or_same(files[i].path).parent_path());
    if (!repo) {
      outside += "\n  * " + files[i].shown;
      continue;
    }
    by_repo[*repo].push_back(i);
  }
  if (!outside.empty()) return std::string(kNoVcs) + "; these files are in none:" + outside;
  std::vector<std::pair<std::string, FileState>> shown(files.size());
  for (const auto& [repo, indices] : by_repo) {
    std::vector<std::string> rels;
    for (size_t i : indices) rels.push_back(relative_to(canonical_or_same(files[i].path), repo));
    std::string error;
    const std::optional<std::map<std::string, FileState>> states =
        status_of(host, repo, rels, &error);
    if (!states) return error;
    for (size_t k = 0; k < indices.size(); ++k) {
      shown[indices[k]] = {files[indices[k]].shown, state_of(*states, rels[k])};
    }
  }
  return refusal(shown, allowed);
}

}  // namespace cli
}  // namespace toolgate
