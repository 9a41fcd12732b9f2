// What git says of the files that the fix would edit, read from
// `git status --porcelain=v1 -z`, and cargo fix's refusal when they hold
// work that the fix could not give back, or are under no version control.
// Each file is judged by the repository that holds it: a nested one, or a
// submodule, by its own status, which the repository around it does not
// see into.
#ifndef TOOLGATE_CLI_WRITE_VCS_H_
#define TOOLGATE_CLI_WRITE_VCS_H_

#include <cstddef>  // size_t
#include <cstdint>  // uint8_t
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/process.h"

namespace toolgate {
namespace cli {

enum class FileState : uint8_t { Clean, Staged, Dirty, Untracked, Ignored };

// Each path the status names (relative to the repository's top), with its
// state. A folder's entry ends with `/` and stands for every file below it:
// git names only the folder of files that it ignores as a folder.
std::map<std::string, FileState> parse_status(std::string_view porcelain);

// The state of the file at `rel` (relative to the repository's top): its
// own entry, else that of the nearest folder above it that has one, else
// clean.
FileState state_of(const std::map<std::string, FileState>& states, const std::string& rel);

// `paths` split into runs that each fit on one command line after `fixed`:
// at most `limit` characters in all, each word counted as Windows quotes it
// (CreateProcess takes 32,767; POSIX systems take more). A path too long for
// any line gets a line of its own.
constexpr size_t kCommandLine = 32767;
std::vector<std::vector<std::string>> batches(const std::vector<std::string>& fixed,
                                              const std::vector<std::string>& paths,
                                              size_t limit = kCommandLine);

struct Allowed {
  bool dirty = false;  // also staged, as cargo's --allow-dirty
  bool staged = false;
};

// The error for `files` (shown paths, with their states), or nothing when
// they may be edited.
std::optional<std::string> refusal(const std::vector<std::pair<std::string, FileState>>& files,
                                   Allowed allowed);

// A file the fix would edit, and how people are shown it.
struct VcsFile {
  std::filesystem::path path;
  std::string shown;
};

// The error for `files`, asked of the git repositories that hold them,
// starting from the one that `base` lies in: git missing, no repository
// found, a status that cannot be read, or `refusal`'s; nothing when they
// may be edited.
std::optional<std::string> vcs_refusal(const Host& host, const std::filesystem::path& base,
                                       const std::vector<VcsFile>& files, Allowed allowed);

// The top of the git repository that `dir` lies in, or none (no git, or no
// repository).
std::optional<std::filesystem::path> repository_top(const Host& host,
                                                    const std::filesystem::path& dir);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_WRITE_VCS_H_
