// What git says of the files that the fix would edit, read from
// `git status --porcelain=v1 -z`, and cargo fix's refusal when they hold
// work that the fix could not give back, or are under no version control.
#ifndef TOOLGATE_CLI_WRITE_VCS_H_
#define TOOLGATE_CLI_WRITE_VCS_H_

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/process.h"

namespace toolgate {
namespace cli {

enum class FileState : uint8_t { Clean, Staged, Dirty, Untracked };

// Each path the status names (relative to the repository's top), with its
// state; a path it does not name is clean.
std::map<std::string, FileState> parse_status(std::string_view porcelain);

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

// The error for `files`, asked of the git repository that `base` lies in:
// none found, its status unreadable, or `refusal`'s; nothing when they may
// be edited.
std::optional<std::string> vcs_refusal(const Host& host, const std::filesystem::path& base,
                                       const std::vector<VcsFile>& files, Allowed allowed);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_WRITE_VCS_H_
