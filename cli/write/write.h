// Reading a file to rewrite it, and writing it back so that it is never
// seen half written and never overwrites what someone else wrote meanwhile:
// a temporary file beside it with the original's permissions, then a rename
// over it, once the file on disk is checked to be still the one read.
#ifndef TOOLGATE_CLI_WRITE_WRITE_H_
#define TOOLGATE_CLI_WRITE_WRITE_H_

#include <cstdint>  // uint64_t
#include <filesystem>
#include <optional>
#include <string>

namespace toolgate {
namespace cli {

// A file as read: its bytes, and what identifies the version read. On
// Windows, the volume's serial number and the file's index stand for the
// device and the inode, and there is no owner to keep.
struct Snapshot {
  std::string bytes;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t mtime_ns = 0;
  unsigned mode = 0;  // the permission bits; on Windows, the file's attributes
  unsigned uid = 0;
  unsigned gid = 0;
};

// The regular file at `path`, not through a symbolic link; or the reason
// it cannot be read so.
struct Read {
  std::optional<Snapshot> file;
  std::string error;
};
Read read_file(const std::filesystem::path& path);

// Writes `bytes` in place of the file that `was` read, or says why not; the
// file is left as it was whenever this fails.
std::optional<std::string> replace_file(const std::filesystem::path& path, const Snapshot& was,
                                        const std::string& bytes);

// In builds for the tool's own tests only (TOOLGATE_CLI_FAULTS defined),
// whether TOOLGATE_FIX_FAULT names this fault; always false otherwise.
bool test_fault(const char* name);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_WRITE_WRITE_H_
