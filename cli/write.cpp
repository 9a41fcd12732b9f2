/*
 * Reads a file together with its identity, and later replaces it only if it is still that same
 * file. `read_file` returns a snapshot of bytes, device, inode, modification time, mode and owner.
 * `replace_file` takes that snapshot, writes the new bytes to a temporary file in the same folder,
 * flushes it, compares the target with the snapshot and renames the temporary file over it. A
 * failure before the rename leaves the target untouched.
 */
#include "write.h"

#include <fcntl.h>     // open, O_*
#include <sys/stat.h>  // fstat, lstat, fchmod
#include <unistd.h>    // read, write, close, fsync, unlink, getpid, fchown

#include <atomic>
#include <cerrno>
#include <cstdlib>  // getenv
#include <cstring>  // strerror

namespace toolgate {
namespace cli {

namespace {

// Reads `errno`, so it has to be called before anything else can overwrite it.
std::string why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. The field's name differs between
// macOS and other systems.
int64_t mtime_of(const struct stat& st) {
#ifdef __APPLE__
  const struct timespec& t = st.st_mtimespec;
#else
  const struct timespec& t = st.st_mtim;
#endif
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Compares metadata only; `replace_file` also compares the bytes, which catches an edit that kept
// size and time.
bool same_version(const struct stat& st, const Snapshot& s) {
  return static_cast<uint64_t>(st.st_dev) == s.device &&
         static_cast<uint64_t>(st.st_ino) == s.inode && mtime_of(st) == s.mtime_ns &&
         static_cast<uint64_t>(st.st_size) == s.bytes.size();
}

bool fault(const char* name) { return test_fault(name); }

// Owns one descriptor and closes it when it goes out of scope; -1 means it holds none.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool read_all(int fd, std::string& out) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the call before any data came; try again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool write_all(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // `write` may take only part of the bytes, so each round goes on from `at`.
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Lets a test make a named step fail through the environment; without the build flag it is always
// false.
bool test_fault(const char* name) {
#ifdef TOOLGATE_CLI_FAULTS
  const char* f = std::getenv("TOOLGATE_FIX_FAULT");
  return f && std::strcmp(f, name) == 0;
#else
  (void)name;
  return false;
#endif
}

Read read_file(const std::filesystem::path& path) {
  Read out;
  Fd f;
  // `O_NOFOLLOW` makes a symbolic link at the end of the path fail with `ELOOP`, so a link is
  // reported and not read through.
  f.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (f.fd < 0) {
    out.error = errno == ELOOP ? "it is a symbolic link" : why("could not open it");
    return out;
  }
  struct stat st;
  // Asks the open descriptor, not the path, so the metadata belongs to the file that is read even
  // if the path is replaced meanwhile.
  if (::fstat(f.fd, &st) != 0) {
    out.error = why("could not stat it");
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = "it is not a regular file";
    return out;
  }
  Snapshot s;
  if (!read_all(f.fd, s.bytes)) {
    out.error = why("could not read it");
    return out;
  }
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.mtime_ns = mtime_of(st);
  s.mode = static_cast<unsigned>(st.st_mode & 07777);
  s.uid = static_cast<unsigned>(st.st_uid);
  s.gid = static_cast<unsigned>(st.st_gid);
  // The size was taken before reading, so a difference means that the file grew or shrank in
  // between.
  if (s.bytes.size() != static_cast<uint64_t>(st.st_size)) {
    out.error = "it changed while it was read";
    return out;
  }
  out.file = std::move(s);
  return out;
}

std::optional<std::string> replace_file(const std::filesystem::path& path, const Snapshot& was,
                                        const std::string& bytes) {
  // Root may write anything; a file that its owner may not write is still
  // one that nobody meant to change.
  if ((was.mode & S_IWUSR) == 0) return std::string("it is read-only");
  static std::atomic<unsigned> counter{0};
  // In the same folder because `rename` cannot cross file systems. The process id and the counter
  // keep concurrent writers apart: `lib.rs` may become `.lib.rs.toolgate-4211-0`.
  const std::filesystem::path temp =
      path.parent_path() / ("." + path.filename().string() + ".toolgate-" +
                            std::to_string(::getpid()) + "-" + std::to_string(counter++));
  Fd f;
  f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (f.fd < 0) return why("could not create a temporary file beside it");
  // Set explicitly because the mode given to `open` is cut by the umask, while `fchmod` is not.
  bool ok = ::fchmod(f.fd, was.mode) == 0;
  std::optional<std::string> error;
  if (!ok) error = why("could not give the temporary file its permissions");
  // Only root can give a file to someone else; anyone else keeps the owner.
  if (ok && ::geteuid() == 0) (void)!::fchown(f.fd, was.uid, was.gid);
  if (ok && (fault("write") || !write_all(f.fd, bytes))) {
    // A simulated failure sets no `errno` of its own, so `why` needs one here.
    if (fault("write")) errno = ENOSPC;
    ok = false;
    error = why("could not write the temporary file");
  }
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (ok && ::fsync(f.fd) != 0) {
    ok = false;
    error = why("could not write the temporary file");
  }
  if (ok) {
    // The file on disk must still be the one read, bytes and all.
    struct stat st;
    Fd now;
    now.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string bytes_now;
    // The order matters: `st` is valid only once `fstat` has succeeded, and the bytes are read
    // only if the metadata agrees.
    if (now.fd < 0 || ::fstat(now.fd, &st) != 0 || !S_ISREG(st.st_mode) || !same_version(st, was) ||
        !read_all(now.fd, bytes_now) || bytes_now != was.bytes) {
      ok = false;
      error = std::string("it changed on disk since it was read");
    }
  }
  if (ok) {
    const int fd = f.fd;
    // Released first so that the destructor does not close it a second time. It is closed by hand
    // because `close` can report a late write error.
    f.fd = -1;
    if (::close(fd) != 0) {
      ok = false;
      error = why("could not write the temporary file");
    }
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = why("could not rename the temporary file over it");
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return error;
  }
  return std::nullopt;
}

}  // namespace cli
}  // namespace toolgate
