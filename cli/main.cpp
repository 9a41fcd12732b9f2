// `cargo toolgate`: the command table. argv picks one command (cmd/); this
// is the one place that prints the error a command ends with and picks the
// exit code. The Rust entry point only lends the version probe and process
// spawning (host/host.h).
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>  // _O_BINARY
#include <io.h>     // _setmode
#endif
#ifdef __GLIBC__
#include <malloc.h>  // mallopt
#endif

#include "args/color.h"
#include "args/help.h"
#include "cmd/command.h"
#include "host/host.h"
#include "host/process.h"
#include "out/put.h"
#include "out/report.h"

namespace toolgate {
namespace cli {
namespace {

struct Command {
  const char* name;
  Outcome (*run)(const Context&, const Args&);
};

constexpr Command kCommands[] = {
    {"eval", eval}, {"version", version}, {"audit", audit},
    {"fix", fix},   {"matrix", matrix},   {"bump", bump},
};

int exit_code(Outcome::Exit exit) {
  switch (exit) {
    case Outcome::Exit::Yes:
      return 0;
    case Outcome::Exit::No:
      return 1;
    case Outcome::Exit::Failed:
      return 2;
  }
  return 2;
}

// The error of `outcome`, if any, on stderr, and its exit code.
int end(const Outcome& outcome, bool color) {
  if (const std::optional<Error>& e = outcome.error) {
    if (e->at) {
      put(stderr, human("error", e->message, e->at->file, e->at->text, Lines(e->at->text),
                        e->at->bytes, color));
    } else {
      put(stderr, headline("error", e->message, color));
    }
  }
  return exit_code(outcome.exit);
}

int run_tool(const Host& host, Args args) {
  // cargo runs `cargo-toolgate toolgate …`; people may run it without.
  if (!args.empty() && args[0] == "toolgate") args.erase(args.begin());
  std::string error;
  const bool color = color_wanted(args, &error);
  if (!error.empty()) return end(failed(error), color);
  if (args.empty()) {
    put(stderr, kUsage);
    return 2;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    put(stdout, "cargo-toolgate " + host.tool_version() + "\n");
    return 0;
  }
  if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    if (args.size() > 1) {
      if (const char* text = help_of(args[1])) {
        put(stdout, text);
        return 0;
      }
      return end(failed("no command `" + args[1] +
                        "`: it is one of `eval`, `version`, `audit`, `fix`, `matrix`, `bump`"),
                 color);
    }
    put(stdout, kUsage);
    return 0;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  const char* help = help_of(command);
  if (!help) {
    return end(
        failed("no command `" + command +
               "`: it is one of `eval`, `version`, `audit`, `fix`, `matrix`, `bump`\n\n" + kUsage),
        color);
  }
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      put(stdout, help);
      return 0;
    }
  }
  const Context context{host, color};
  for (const Command& c : kCommands) {
    if (command == c.name) return end(c.run(context, args), color);
  }
  return 2;
}

}  // namespace
}  // namespace cli
}  // namespace toolgate

extern "C" int toolgate_cli_main(const ToolgateHost* host, const ToolgateBytes* argv, size_t argc) {
#ifdef _WIN32
  // Bytes out as they are, as Rust writes its own: in text mode the C library
  // would end every line CRLF, and a CRLF line CR CR LF in a diff for git.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
#ifdef __GLIBC__
  // Every file's text and tokens take blocks of megabytes. glibc would map
  // each from the system and unmap it when freed, and on many threads the
  // page faults of mapping them again cost more than the audit or the fix
  // itself; kept in the heap, they are reused. The tool lives for one
  // command, so nothing is given back before it ends.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  // Nothing may unwind into the Rust caller.
  try {
    std::vector<std::string> args;
    for (size_t i = 0; i < argc; ++i) args.emplace_back(argv[i].ptr, argv[i].len);
    const int code = toolgate::cli::run_tool(toolgate::cli::Host(*host), args);
    // What was printed must have reached its reader: an answer or a patch
    // cut short is a failure, whatever the command found. A reader that
    // closed the pipe wanted no more, and hears nothing of it.
    if (const std::optional<toolgate::cli::OutputFailure> f = toolgate::cli::output_failure()) {
      if (!f->stderr_failed) std::fprintf(stderr, "error: %s\n", f->message.c_str());
      return 2;
    }
    return code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: internal error in cargo-toolgate: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "error: internal error in cargo-toolgate\n");
  }
  std::fflush(stdout);
  return 2;
}
