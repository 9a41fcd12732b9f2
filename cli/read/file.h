// Reading one file of a package, as the audit may: a regular file only, and
// never waiting on one that is not. A cloned repository can hold a link to a
// FIFO or a device under a name that ends in `.rs`; reading it would block
// for ever, or never end. What the listing saw can change before the read, so
// the file is opened without blocking and its type checked on what was
// opened.
#ifndef TOOLGATE_CLI_READ_FILE_H_
#define TOOLGATE_CLI_READ_FILE_H_

#include <cstdint>  // uintmax_t, uint8_t
#include <filesystem>
#include <string>

namespace toolgate {
namespace cli {

struct FileRead {
  enum class Status : uint8_t { Read, NotRegular, TooLarge, Failed };

  Status status;
  uintmax_t size = 0;  // TooLarge: the file's size
  // NotRegular: why it is left out (`not_regular`); Failed: the system's
  // reason.
  std::string why;
};

// The whole of `path` into `text`, whose room is kept, when it is a regular
// file of at most `limit` bytes. A symbolic link at the end of `path` is not
// followed: the listing resolved every link it let in, so one found here came
// after it.
FileRead read_regular_file(const std::filesystem::path& path, uintmax_t limit, std::string& text);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_READ_FILE_H_
