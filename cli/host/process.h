// What the Rust entry lends (host.h), as the C++ side takes it: the tool's
// version, running a command, and the version probe; and the environment
// of this process. A service of the platform rather than a step of the
// tool's: cargo/ runs `cargo metadata` and probes compilers, write/ runs git
// and `cargo check`, and each is handed the host by the command.
#ifndef TOOLGATE_CLI_HOST_PROCESS_H_
#define TOOLGATE_CLI_HOST_PROCESS_H_

#include <cstdint>  // uint32_t
#include <optional>
#include <string>
#include <vector>

#include "date.h"
#include "host/host.h"
#include "version.h"

namespace toolgate {
namespace cli {

// An environment variable's value, or none when it is unset.
std::optional<std::string> env_var(const char* name);
// The same, empty when it is unset.
std::string env(const char* name);

// A command that the host ran, or could not start (`err` says why).
struct Ran {
  bool started;
  int code;
  std::string out, err;
};

// Where the probe read a version (host.h).
struct VersionSource {
  std::string command, release, manifest;
  uint32_t dated = 0;
  Date commit{};
};

class Host {
 public:
  explicit Host(const ToolgateHost& host) : host_(host) {}

  std::string tool_version() const;

  // argv[0] run with the rest as its arguments, no shell between. The host
  // takes one call at a time.
  Ran run(const std::vector<std::string>& argv) const;
  // The same, with its stderr going straight to ours (`err` says only why
  // it could not start).
  Ran run_shown(const std::vector<std::string>& argv) const;

  // The version of the compiler that `command` runs (`[wrapper]
  // [workspace wrapper] rustc`), as build.rs reads it, or none with `error`
  // set; `advice`, when not empty, closes a failure's message in place of the
  // probe's own.
  std::optional<Version> probe(const std::vector<std::string>& command, const std::string& advice,
                               std::string* error, VersionSource* source) const;

 private:
  const ToolgateHost& host_;
};

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_HOST_PROCESS_H_
