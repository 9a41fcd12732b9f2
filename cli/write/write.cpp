#include "write/write.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>  // CreateFileW, ReadFile, WriteFile, MoveFileExW, …
#else
#include <fcntl.h>     // open, O_*
#include <sys/stat.h>  // fstat, lstat, fchmod, utimensat
#include <unistd.h>    // read, write, close, fsync, unlink, getpid, fchown
#endif

#include <atomic>
#include <cerrno>
#include <csignal>  // signal, raise, SIGINT, SIGTERM
#include <cstdlib>  // getenv
#include <cstring>  // strerror
#include <mutex>
#include <set>
#include <system_error>

namespace toolgate {
namespace cli {

bool test_fault(const char* name) {
#ifdef TOOLGATE_CLI_FAULTS
  const char* f = std::getenv("TOOLGATE_FIX_FAULT");
  return f && std::strcmp(f, name) == 0;
#else
  (void)name;
  return false;
#endif
}

// The temporary files of this run, for a signal's handler to remove: a
// list that only grows, each entry made whole before it is linked in, so
// that the handler reads it without a lock and frees nothing.
struct Slot {
  std::atomic<bool> live{true};
  Slot* next = nullptr;
  std::filesystem::path::string_type path;
};

namespace {

bool fault(const char* name) { return test_fault(name); }

std::atomic<Slot*> slots{nullptr};
std::mutex enlisting;

void install_handlers();

Slot* enlist(const std::filesystem::path& temp) {
  static std::once_flag installed;
  std::call_once(installed, install_handlers);
  Slot* slot = new Slot;
  slot->path = temp.native();
  const std::lock_guard<std::mutex> lock(enlisting);
  slot->next = slots.load();
  slots.store(slot);
  return slot;
}

std::string hard_links(uint64_t links) {
  return "it has " + std::to_string(links) +
         " names (hard links): a new file in its place would leave the others with the old "
         "text, and the fix writes no file in place";
}

// The temporary files of a fix are `.NAME.toolgate-PID-N`.
bool is_temp_name(const std::string& name) {
  const size_t mark = name.rfind(".toolgate-");
  if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) return false;
  size_t at = mark + 10;
  auto digits = [&] {
    const size_t from = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    return at > from;
  };
  if (!digits() || at >= name.size() || name[at++] != '-' || !digits()) return false;
  return at == name.size();
}

}  // namespace

Staged::Staged(Staged&& other) noexcept : temp_(std::move(other.temp_)), slot_(other.slot_) {
  other.slot_ = nullptr;
}

Staged& Staged::operator=(Staged&& other) noexcept {
  if (this != &other) {
    drop();
    temp_ = std::move(other.temp_);
    slot_ = other.slot_;
    other.slot_ = nullptr;
  }
  return *this;
}

Staged::~Staged() { drop(); }

void Staged::release() {
  if (slot_) slot_->live.store(false);
  slot_ = nullptr;
}

std::optional<std::string> replace_file(const std::filesystem::path& path, const Snapshot& was,
                                        const std::string& bytes) {
  Staged staged;
  if (std::optional<std::string> error = stage(path, was, bytes, &staged)) return error;
  return commit(path, was, staged);
}

std::vector<std::filesystem::path> leftover_temps(const std::vector<std::filesystem::path>& paths) {
  std::set<std::filesystem::path> folders, found;
  for (const std::filesystem::path& p : paths) folders.insert(p.parent_path());
  for (const std::filesystem::path& folder : folders) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (is_temp_name(it->path().filename().u8string())) found.insert(it->path());
    }
  }
  return std::vector<std::filesystem::path>(found.begin(), found.end());
}

#ifdef _WIN32

namespace {

// The system's words for `error` (GetLastError's by default), in UTF-8 and
// without the full stop and line break that Windows ends them with.
std::string why(const char* what, DWORD error = GetLastError()) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n != 0 && text != nullptr) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    message.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), &message[0], size, nullptr,
                          nullptr);
    }
  }
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "system error " + std::to_string(error);
  return std::string(what) + ": " + message;
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// What an open file is. Windows has no inode: the volume's serial number
// and the file's index on it name one file, as the device and inode do.
struct Info {
  uint64_t volume = 0;
  uint64_t index = 0;
  int64_t mtime_ns = 0;
  uint64_t size = 0;
  DWORD attributes = 0;
  uint64_t links = 1;
  bool regular = false;
  // A symbolic link or a junction: a reparse point that names another file.
  bool link = false;
  // Another kind of reparse point (a file kept in the cloud, deduplicated),
  // whose filter must see the open for the file's bytes to be read.
  bool filtered = false;
};

// The file at `path` itself, never what a link there leads to unless
// `follow`, opened so that nobody else is kept from reading, writing or
// renaming it meanwhile: what POSIX allows too. A folder opens only with
// backup semantics, and is then told apart as POSIX tells it.
HANDLE open_file(const std::filesystem::path& path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     flags, nullptr);
}

bool info_of(HANDLE h, Info* out) {
  // A device (`CON`, `NUL`) opens from any folder, is no file on disk, and
  // has no file information to give.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    *out = Info();
    return true;
  }
  BY_HANDLE_FILE_INFORMATION i;
  if (!GetFileInformationByHandle(h, &i)) return false;
  out->volume = i.dwVolumeSerialNumber;
  out->index = (static_cast<uint64_t>(i.nFileIndexHigh) << 32) | i.nFileIndexLow;
  // From 100 ns since 1601 to nanoseconds since 1970, as on POSIX.
  const uint64_t ticks = (static_cast<uint64_t>(i.ftLastWriteTime.dwHighDateTime) << 32) |
                         i.ftLastWriteTime.dwLowDateTime;
  out->mtime_ns = static_cast<int64_t>((ticks - 116444736000000000u) * 100u);
  out->size = (static_cast<uint64_t>(i.nFileSizeHigh) << 32) | i.nFileSizeLow;
  out->attributes = i.dwFileAttributes;
  out->links = i.nNumberOfLinks;
  out->link = false;
  out->filtered = false;
  if (i.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
    out->link = IsReparseTagNameSurrogate(tag.ReparseTag);
    out->filtered = !out->link;
  }
  out->regular = (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !out->link;
  return true;
}

bool same_version(const Info& i, const Snapshot& s) {
  return i.volume == s.device && i.index == s.inode && i.mtime_ns == s.mtime_ns &&
         i.size == s.bytes.size();
}

bool read_all(HANDLE h, std::string& out) {
  char buf[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) return false;
    if (n == 0) return true;
    out.append(buf, n);
  }
}

bool write_all(HANDLE h, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t left = bytes.size() - at;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!WriteFile(h, bytes.data() + at, chunk, &n, nullptr) || n == 0) return false;
    at += n;
  }
  return true;
}

// Opens the file at `path` as read_file takes it: not through a link, and
// through the filter of any other reparse point.
bool open_regular(const std::filesystem::path& path, Handle& f, Info& info, std::string& error) {
  f.h = open_file(path, false);
  if (f.h == INVALID_HANDLE_VALUE) {
    error = why("could not open it");
    return false;
  }
  if (!info_of(f.h, &info)) {
    error = why("could not stat it");
    return false;
  }
  if (info.filtered) {
    CloseHandle(f.h);
    f.h = open_file(path, true);
    if (f.h == INVALID_HANDLE_VALUE) {
      error = why("could not open it");
      return false;
    }
    if (!info_of(f.h, &info)) {
      error = why("could not stat it");
      return false;
    }
  }
  if (info.link) {
    error = "it is a symbolic link";
    return false;
  }
  if (!info.regular) {
    error = "it is not a regular file";
    return false;
  }
  return true;
}

}  // namespace

Read read_file(const std::filesystem::path& path) {
  Read out;
  Handle f;
  Info info;
  if (!open_regular(path, f, info, out.error)) return out;
  Snapshot s;
  if (!read_all(f.h, s.bytes)) {
    out.error = why("could not read it");
    return out;
  }
  s.device = info.volume;
  s.inode = info.index;
  s.mtime_ns = info.mtime_ns;
  s.mode = info.attributes;
  s.links = info.links;
  if (s.bytes.size() != info.size) {
    out.error = "it changed while it was read";
    return out;
  }
  out.file = std::move(s);
  return out;
}

namespace {

BOOL WINAPI on_break(DWORD) {
  for (Slot* s = slots.load(); s; s = s->next) {
    if (s->live.load()) DeleteFileW(s->path.c_str());
  }
  return FALSE;  // and on to the handler that ends the process
}

void install_handlers() { SetConsoleCtrlHandler(on_break, TRUE); }

}  // namespace

void Staged::drop() {
  if (!slot_) return;
  DeleteFileW(temp_.c_str());
  release();
}

std::optional<std::string> stage(const std::filesystem::path& path, const Snapshot& was,
                                 const std::string& bytes, Staged* out) {
  // The read-only attribute is what Windows has of a file its owner may not
  // write; who else may is the folder's to say, whose access rules a new
  // file in it takes, as the original most likely did. A folder's own
  // read-only attribute means nothing to Windows (Explorer marks customized
  // folders with it), so only a folder that refuses the new file is one.
  if (was.mode & FILE_ATTRIBUTE_READONLY) return std::string("it is read-only");
  if (was.links > 1) return hard_links(was.links);
  static std::atomic<unsigned> counter{0};
  std::filesystem::path name = ".";
  name += path.filename();
  name += ".toolgate-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
  const std::filesystem::path temp = path.parent_path() / name;
  // The attributes that a new file can be given; compression and encryption
  // come from the folder.
  const DWORD kept = was.mode & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  Handle f;
  f.h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
      return std::string("it is read-only");
    }
    return why("could not create a temporary file beside it", error);
  }
  Staged staged;
  staged.temp_ = temp;
  staged.slot_ = enlist(temp);
  std::optional<std::string> error;
  if (fault("write")) {
    error = why("could not write the temporary file", ERROR_DISK_FULL);
  } else if (!write_all(f.h, bytes) || !FlushFileBuffers(f.h)) {
    error = why("could not write the temporary file");
  } else {
    const HANDLE h = f.h;
    f.h = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) error = why("could not write the temporary file");
  }
  if (error) {
    if (f.h != INVALID_HANDLE_VALUE) {
      CloseHandle(f.h);
      f.h = INVALID_HANDLE_VALUE;
    }
    return error;  // and `staged` removes the file
  }
  *out = std::move(staged);
  return std::nullopt;
}

std::optional<std::string> commit(const std::filesystem::path& path, const Snapshot& was,
                                  Staged& staged) {
  // Written now, as far as anyone can tell: staged before the package was
  // checked, it would otherwise look older than that build, and cargo would
  // take the fixed file for one it has already compiled.
  {
    Handle t;
    t.h = CreateFileW(staged.temp().c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    if (t.h == INVALID_HANDLE_VALUE || !SetFileTime(t.h, nullptr, nullptr, &now)) {
      const std::string error = why("could not write the temporary file");
      staged.drop();
      return error;
    }
  }
  // The file on disk must still be the one read, bytes and all; closed
  // before the rename, which a handle open without FILE_SHARE_DELETE
  // would refuse.
  {
    Handle now;
    Info info;
    std::string unused;
    std::string bytes_now;
    if (!open_regular(path, now, info, unused) || !same_version(info, was) ||
        !read_all(now.h, bytes_now) || bytes_now != was.bytes) {
      staged.drop();
      return std::string("it changed on disk since it was read");
    }
  }
  if (!MoveFileExW(staged.temp().c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string error = why("could not rename the temporary file over it");
    staged.drop();
    return error;
  }
  staged.release();
  return std::nullopt;
}

#else

namespace {

std::string why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

int64_t mtime_of(const struct stat& st) {
#ifdef __APPLE__
  const struct timespec& t = st.st_mtimespec;
#else
  const struct timespec& t = st.st_mtim;
#endif
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool same_version(const struct stat& st, const Snapshot& s) {
  return static_cast<uint64_t>(st.st_dev) == s.device &&
         static_cast<uint64_t>(st.st_ino) == s.inode && mtime_of(st) == s.mtime_ns &&
         static_cast<uint64_t>(st.st_size) == s.bytes.size();
}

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
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool write_all(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Read read_file(const std::filesystem::path& path) {
  Read out;
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (f.fd < 0) {
    out.error = errno == ELOOP ? "it is a symbolic link" : why("could not open it");
    return out;
  }
  struct stat st;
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
  s.links = static_cast<uint64_t>(st.st_nlink);
  if (s.bytes.size() != static_cast<uint64_t>(st.st_size)) {
    out.error = "it changed while it was read";
    return out;
  }
  out.file = std::move(s);
  return out;
}

namespace {

extern "C" void on_signal(int signal) {
  for (Slot* s = slots.load(); s; s = s->next) {
    if (s->live.load()) ::unlink(s->path.c_str());
  }
  // Then as if nothing had caught it: the shell sees the signal's status.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void install_handlers() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction was;
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    if (::sigaction(signal, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
    struct sigaction now;
    std::memset(&now, 0, sizeof now);
    now.sa_handler = on_signal;
    sigemptyset(&now.sa_mask);
    ::sigaction(signal, &now, nullptr);
  }
}

// Whether the folder at `dir` is one that its owner may not write: what a
// read-only file is, for the file that would be made in it. Root may write
// either, and should not here.
bool read_only_folder(const std::filesystem::path& dir) {
  struct stat st;
  return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

}  // namespace

void Staged::drop() {
  if (!slot_) return;
  ::unlink(temp_.c_str());
  release();
}

std::optional<std::string> stage(const std::filesystem::path& path, const Snapshot& was,
                                 const std::string& bytes, Staged* out) {
  // Root may write anything; a file that its owner may not write is still
  // one that nobody meant to change.
  if ((was.mode & S_IWUSR) == 0 || read_only_folder(path.parent_path())) {
    return std::string("it is read-only");
  }
  if (was.links > 1) return hard_links(was.links);
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp;
  Fd f;
  // A name taken by what a run killed before (its process id since reused)
  // is passed over.
  for (int tries = 0; f.fd < 0 && tries < 100; ++tries) {
    temp = path.parent_path() / ("." + path.filename().string() + ".toolgate-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(counter++));
    f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f.fd < 0 && errno != EEXIST) break;
  }
  if (f.fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return std::string("it is read-only");
    return why("could not create a temporary file beside it");
  }
  Staged staged;
  staged.temp_ = temp;
  staged.slot_ = enlist(temp);
  std::optional<std::string> error;
  if (::fchmod(f.fd, was.mode) != 0) {
    error = why("could not give the temporary file its permissions");
  } else {
    // Only root can give a file to someone else; anyone else keeps the owner.
    if (::geteuid() == 0) (void)!::fchown(f.fd, was.uid, was.gid);
    if (fault("write") || !write_all(f.fd, bytes)) {
      if (fault("write")) errno = ENOSPC;
      error = why("could not write the temporary file");
    } else if (::fsync(f.fd) != 0) {
      error = why("could not write the temporary file");
    } else {
      const int fd = f.fd;
      f.fd = -1;
      if (::close(fd) != 0) error = why("could not write the temporary file");
    }
  }
  if (error) return error;  // and `staged` removes the file
  *out = std::move(staged);
  return std::nullopt;
}

std::optional<std::string> commit(const std::filesystem::path& path, const Snapshot& was,
                                  Staged& staged) {
  // Written now, as far as anyone can tell: staged before the package was
  // checked, it would otherwise look older than that build, and cargo would
  // take the fixed file for one it has already compiled.
  if (::utimensat(AT_FDCWD, staged.temp().c_str(), nullptr, 0) != 0) {
    const std::string error = why("could not write the temporary file");
    staged.drop();
    return error;
  }
  // The file on disk must still be the one read, bytes and all.
  struct stat st;
  Fd now;
  now.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::string bytes_now;
  if (now.fd < 0 || ::fstat(now.fd, &st) != 0 || !S_ISREG(st.st_mode) || !same_version(st, was) ||
      !read_all(now.fd, bytes_now) || bytes_now != was.bytes) {
    staged.drop();
    return std::string("it changed on disk since it was read");
  }
  if (::rename(staged.temp().c_str(), path.c_str()) != 0) {
    const std::string error = why("could not rename the temporary file over it");
    staged.drop();
    return error;
  }
  staged.release();
  return std::nullopt;
}

#endif

}  // namespace cli
}  // namespace toolgate
