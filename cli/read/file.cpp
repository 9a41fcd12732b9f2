#include "read/file.h"

#include <cerrno>
#include <climits>  // INT_MAX
#include <system_error>
#include <utility>  // move

#ifdef _WIN32
#include <fcntl.h>     // _O_RDONLY, _O_BINARY
#include <io.h>        // _wopen, _read, _close
#include <sys/stat.h>  // _fstat64, _S_IFMT
#else
#include <fcntl.h>     // open, O_NONBLOCK, O_NOFOLLOW
#include <sys/stat.h>  // fstat, S_IS…
#include <unistd.h>    // read, close
#endif

#include "cargo/package.h"  // not_regular

namespace toolgate {
namespace cli {

namespace {

namespace fs = std::filesystem;

std::string system_error_text(int error) { return std::generic_category().message(error); }

#ifdef _WIN32

// Windows keeps no FIFO in its file system, but a device name such as `CON`
// opens the device from any folder: the type of what was opened still tells.
int open_file(const fs::path& path) { return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY); }

bool type_of(int fd, fs::file_type* type, uintmax_t* size) {
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0) return false;
  const unsigned mode = st.st_mode & _S_IFMT;
  *type = mode == _S_IFREG   ? fs::file_type::regular
          : mode == _S_IFDIR ? fs::file_type::directory
          : mode == _S_IFCHR ? fs::file_type::character
                             : fs::file_type::unknown;
  *size = static_cast<uintmax_t>(st.st_size);
  return true;
}

long read_some(int fd, char* to, size_t n) {
  return ::_read(fd, to, static_cast<unsigned>(n > INT_MAX ? INT_MAX : n));
}

void close_file(int fd) { ::_close(fd); }

#else

// Non-blocking, for opening a FIFO for reading waits for a writer; for a
// regular file the flag changes nothing.
int open_file(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool type_of(int fd, fs::file_type* type, uintmax_t* size) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  *type = S_ISREG(st.st_mode)    ? fs::file_type::regular
          : S_ISDIR(st.st_mode)  ? fs::file_type::directory
          : S_ISFIFO(st.st_mode) ? fs::file_type::fifo
          : S_ISSOCK(st.st_mode) ? fs::file_type::socket
          : S_ISCHR(st.st_mode)  ? fs::file_type::character
          : S_ISBLK(st.st_mode)  ? fs::file_type::block
                                 : fs::file_type::unknown;
  *size = static_cast<uintmax_t>(st.st_size);
  return true;
}

long read_some(int fd, char* to, size_t n) {
  ssize_t got;
  do {
    got = ::read(fd, to, n > INT_MAX ? INT_MAX : n);
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

void close_file(int fd) { ::close(fd); }

#endif

class Closing {
 public:
  explicit Closing(int fd) : fd_(fd) {}
  Closing(const Closing&) = delete;
  Closing& operator=(const Closing&) = delete;
  ~Closing() { close_file(fd_); }

 private:
  int fd_;
};

FileRead failed(std::string why) { return FileRead{FileRead::Status::Failed, 0, std::move(why)}; }

}  // namespace

FileRead read_regular_file(const fs::path& path, uintmax_t limit, std::string& text) {
  const int fd = open_file(path);
  if (fd < 0) {
    const int error = errno;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status)) {
      // A link that leads nowhere was one to the listing as well: what is
      // wrong with it is the file missing.
      if (!fs::exists(fs::status(path, ec))) {
        return failed(ec ? ec.message() : system_error_text(ENOENT));
      }
      return FileRead{FileRead::Status::NotRegular, 0, not_regular(fs::file_type::symlink)};
    }
    // What cannot be opened at all for being what it is (a socket; a folder,
    // on Windows) is left out as well.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      return FileRead{FileRead::Status::NotRegular, 0, not_regular(status.type())};
    }
    return failed(system_error_text(error));
  }
  const Closing closing(fd);
  fs::file_type type;
  uintmax_t size;
  if (!type_of(fd, &type, &size)) return failed(system_error_text(errno));
  if (type != fs::file_type::regular) {
    return FileRead{FileRead::Status::NotRegular, 0, not_regular(type)};
  }
  if (size > limit) return FileRead{FileRead::Status::TooLarge, size, ""};
  text.resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < text.size()) {
    const long n = read_some(fd, &text[got], text.size() - got);
    if (n < 0) return failed(system_error_text(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  char more;
  const long past = got == text.size() ? read_some(fd, &more, 1) : 0;
  if (past < 0) return failed(system_error_text(errno));
  if (got != text.size() || past > 0) return failed("it changed while read");
  return FileRead{FileRead::Status::Read, size, ""};
}

}  // namespace cli
}  // namespace toolgate
