/*
 * Carries calls over the host's C interface: strings go out as pointer-and-length views, and what
 * comes back is copied into owned strings before returning, since the host's next call may
 * invalidate those bytes. The environment readers stand apart and ask the C library directly.
 */
#include "host/process.h"

#include <cstdlib>  // getenv

namespace toolgate {
namespace cli {

namespace {

// The result borrows each word's bytes, so `words` must outlive it unchanged.
std::vector<ToolgateBytes> bytes_of(const std::vector<std::string>& words) {
  std::vector<ToolgateBytes> out;
  for (const std::string& w : words) out.push_back(ToolgateBytes{w.data(), w.size()});
  return out;
}

// A record the host left at {nullptr, 0} becomes an empty string.
std::string string_of(ToolgateBytes b) { return std::string(b.ptr, b.len); }

}  // namespace

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string Host::tool_version() const { return string_of(host_.tool_version); }

Ran Host::run(const std::vector<std::string>& argv) const {
  const std::vector<ToolgateBytes> words = bytes_of(argv);
  // Stays -1 if the host never sets it; a command ended by a signal gives -1 too, so `started` is
  // what tells the two apart.
  int code = -1;
  ToolgateBytes out{nullptr, 0}, err{nullptr, 0};
  const int started = host_.run(host_.ctx, words.data(), words.size(), &code, &out, &err);
  return Ran{started != 0, code, string_of(out), string_of(err)};
}

Ran Host::run_shown(const std::vector<std::string>& argv) const {
  const std::vector<ToolgateBytes> words = bytes_of(argv);
  int code = -1;
  ToolgateBytes out{nullptr, 0}, err{nullptr, 0};
  const int started = host_.run_shown(host_.ctx, words.data(), words.size(), &code, &out, &err);
  return Ran{started != 0, code, string_of(out), string_of(err)};
}

// `error` must not be null, as a failure writes through it; `source` may be, and is filled only on
// success.
std::optional<Version> Host::probe(const std::vector<std::string>& command,
                                   const std::string& advice, std::string* error,
                                   VersionSource* source) const {
  ToolgateVersion v{};
  ToolgateSource s{};
  ToolgateBytes message{nullptr, 0};
  const std::vector<ToolgateBytes> words = bytes_of(command);
  if (!host_.probe(host_.ctx, words.data(), words.size(),
                   ToolgateBytes{advice.data(), advice.size()}, &v, &s, &message)) {
    *error = string_of(message);
    return std::nullopt;
  }
  if (source) {
    *source = VersionSource{string_of(s.command), string_of(s.release), string_of(s.manifest),
                            s.dated, Date{s.commit_year, s.commit_month, s.commit_day}};
  }
  return Version{channel_of(v.channel, Date{v.year, v.month, v.day}), v.minor, v.patch};
}

}  // namespace cli
}  // namespace toolgate
