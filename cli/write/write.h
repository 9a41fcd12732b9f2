// Reading a file to rewrite it, and writing it back so that it is never
// seen half written and never overwrites what someone else wrote meanwhile:
// a temporary file beside it with the original's permissions, then a rename
// over it, once the file on disk is checked to be still the one read.
//
// The check and the rename are two steps, and nothing on POSIX or Windows
// joins them: a write that lands between them is lost to the rename (and
// one by a program that keeps the file open goes to the old file, no longer
// named). What the check catches is every change made before it: since the
// read, through the whole of a `cargo check`.
#ifndef TOOLGATE_CLI_WRITE_WRITE_H_
#define TOOLGATE_CLI_WRITE_WRITE_H_

#include <cstdint>  // uint64_t
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
  uint64_t links = 1;  // the names the file has, hard links all
};

// The regular file at `path`, not through a symbolic link; or the reason
// it cannot be read so.
struct Read {
  std::optional<Snapshot> file;
  std::string error;
};
Read read_file(const std::filesystem::path& path);

// A fixed file written in full beside the one it is to replace, under a
// name that marks it as the fix's (`.NAME.toolgate-PID-N`). It is removed
// when dropped before `commit`, and when the tool is stopped by SIGINT or
// SIGTERM (on Windows, by the console's Ctrl+C, Ctrl+Break or closing).
class Staged {
 public:
  Staged() = default;
  Staged(Staged&& other) noexcept;
  Staged& operator=(Staged&& other) noexcept;
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged();

  bool held() const { return slot_ != nullptr; }
  const std::filesystem::path& temp() const { return temp_; }

 private:
  friend std::optional<std::string> stage(const std::filesystem::path&, const Snapshot&,
                                          const std::string&, Staged*);
  friend std::optional<std::string> commit(const std::filesystem::path&, const Snapshot&, Staged&);
  void drop();     // the temporary file removed
  void release();  // it is no longer ours to remove (renamed, or gone)

  std::filesystem::path temp_;
  struct Slot* slot_ = nullptr;
};

// `bytes` written beside the file at `path` that `was` read, to replace it
// there; or why it cannot be: the file or its folder is read-only, the file
// has other hard links (a new file in its place would leave them with the
// old text, and writing it in place would change names that may lie outside
// the package, and would let it be seen half written), or the write failed.
std::optional<std::string> stage(const std::filesystem::path& path, const Snapshot& was,
                                 const std::string& bytes, Staged* out);

// The staged file renamed over the one at `path`, once that is checked to
// be still the one `was` read; or why not, and the staged file removed.
std::optional<std::string> commit(const std::filesystem::path& path, const Snapshot& was,
                                  Staged& staged);

// Both at once: `bytes` in place of the file that `was` read, or why not;
// the file is left as it was whenever this fails.
std::optional<std::string> replace_file(const std::filesystem::path& path, const Snapshot& was,
                                        const std::string& bytes);

// The temporary files of a fix beside the files at `paths` (in their
// folders), which a fix stopped without its chance to clean up (SIGKILL, a
// crash, a power cut) leaves behind; sorted, each once.
std::vector<std::filesystem::path> leftover_temps(const std::vector<std::filesystem::path>& paths);

// In builds for the tool's own tests only (TOOLGATE_CLI_FAULTS defined),
// whether TOOLGATE_FIX_FAULT names this fault; always false otherwise.
bool test_fault(const char* name);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_WRITE_WRITE_H_
