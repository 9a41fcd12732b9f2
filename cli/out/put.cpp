#include "out/put.h"

#include <atomic>
#include <cerrno>
#include <cstring>  // strerror

namespace toolgate {
namespace cli {

namespace {

// The errno of each stream's first failed write, 0 while none failed. Puts
// may come from several threads; the first failure wins.
std::atomic<int> stdout_error{0};
std::atomic<int> stderr_error{0};

std::atomic<int>& error_of(FILE* to) { return to == stderr ? stderr_error : stdout_error; }

// A failure that leaves errno unset (a short write at the end of a disk, as
// some C libraries report it) is still one.
int failure() { return errno != 0 ? errno : EIO; }

void keep(FILE* to, int error) {
  int none = 0;
  error_of(to).compare_exchange_strong(none, error);
}

std::string why(const char* name, int error) {
  return std::string("could not write to ") + name + ": " + std::strerror(error);
}

}  // namespace

bool put(FILE* to, std::string_view text) {
  if (error_of(to).load() != 0) return false;
  if (text.empty()) return true;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), to) != text.size()) {
    keep(to, failure());
    return false;
  }
  return true;
}

std::optional<OutputFailure> output_failure() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) keep(stdout, failure());
  errno = 0;
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) keep(stderr, failure());
  const int out = stdout_error.load();
  const int err = stderr_error.load();
  if (err != 0 && err != EPIPE) return OutputFailure{why("stderr", err), true};
  if (out != 0 && out != EPIPE) return OutputFailure{why("stdout", out), err != 0};
  return std::nullopt;
}

}  // namespace cli
}  // namespace toolgate
