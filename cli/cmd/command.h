// What every command is given and how it ends. A command file reads as the
// steps it takes; main.cpp picks the command, and prints the error that
// ends one, after all that the command printed itself.
#ifndef TOOLGATE_CLI_CMD_COMMAND_H_
#define TOOLGATE_CLI_CMD_COMMAND_H_

#include <cstdint>  // uint8_t
#include <optional>
#include <string>
#include <vector>

#include "args/options.h"
#include "cargo/config.h"
#include "cargo/files.h"
#include "cargo/modules.h"
#include "decide/toolchain.h"
#include "edit/fix.h"
#include "host/process.h"
#include "read/gate.h"
#include "write/write.h"

namespace toolgate {
namespace cli {

struct Context {
  const Host& host;
  bool color;
};

// What stopped a command, for main to print: a message, and where in the
// command's own text (eval's selector) it lies, if there.
struct Error {
  struct At {
    std::string file;  // as shown: `<selector>`
    std::string text;
    Bytes bytes;
  };
  std::string message;
  std::optional<At> at{};
};

struct Outcome {
  // The exit code: 0, 1, 2.
  enum class Exit : uint8_t {
    Yes,     // eval's `true`; an audit that found nothing; a fix that did all
    No,      // eval's `false`; findings; edits put back, or files left unfixed
    Failed,  // the command could not run (or could not read every file)
  };
  Exit exit;
  std::optional<Error> error{};
};

Outcome failed(std::string message);

using Args = std::vector<std::string>;
Outcome eval(const Context& context, const Args& args);
Outcome version(const Context& context, const Args& args);
Outcome audit(const Context& context, const Args& args);
Outcome fix(const Context& context, const Args& args);
Outcome matrix(const Context& context, const Args& args);
Outcome bump(const Context& context, const Args& args);

// The options that `fix` takes, with values and without.
extern const std::vector<std::string> kFixOptions;
std::vector<std::string> fix_switches();

// An edit of a file that is not Rust, made by the fix with the rest: read
// as `was`, into which `edits` are offsets.
struct OtherEdit {
  std::filesystem::path path;
  std::string package;  // whose check it must pass
  Snapshot was;
  std::vector<Edit> edits;
};

// The fix as `options` ask, every protection of it covering `others` too:
// the version control's refusals, the check before and after, every file put
// back when the check after fails, and the whole diff in a dry run. Its
// findings, `others`' edits among them, are printed in `format`.
Outcome fix_with(const Context& context, const Options& options, MessageFormat format,
                 const std::vector<OtherEdit>& others);

// A file read whole into this thread's buffer (kept from one file to the
// next), for a command that reads files one by one; else, in `said`, what
// to print of it: a note for a file left out, an error for one that could
// not be read (`failed`).
struct FileText {
  const std::string* text;
  std::string said;
  bool failed;
};
FileText read_or_say(const RustFile& file, const std::string& shown, bool color);

// The tool's safe reader (read/file.h), as the module trees take it: a
// regular file inside the workspace, never waited on.
ReadFile safe_reader();

// What the trees could not follow, on stderr, and the files left out: those
// never read always, the rest when `verbose` asks. False when a file could
// not be read.
bool say_files(const PackageFiles& files, const std::filesystem::path& base, bool verbose,
               bool color);

// The newest stable, beta and nightly: as `up_to` says (`--up-to 1.N`),
// else the newest that the compiler cargo would use and rustup's
// toolchains report; none, with `error` set, when nothing says.
std::optional<Newest> newest_known(const Context& context, const std::optional<std::string>& up_to,
                                   std::string* error);

// The crates of packages' files, for the fix to plan each as one and edit a
// file that several compile where they all agree (fix_crates): what the fix
// makes, and what the audit suggests.
class CratePlan {
 public:
  // The crates of one package's files that `wanted` names (every one when
  // it is empty), each file with its text as read (`texts[i]` of file i);
  // a file without one is in none of them. Its files follow those added
  // before; the texts must outlive fix().
  void add(const PackageFiles& files, const std::vector<const std::string*>& texts,
           const std::vector<char>& wanted = {});
  // The fix of each file added, in order: no edit where no crate holds it.
  std::vector<FileFix> fix();

 private:
  std::vector<SharedCrate> crates_;
  std::vector<std::vector<Settings>> own_;  // of each crate's files: what judges each
  std::vector<std::string> named_;          // of each file: its crates, for a note
};

// The compiler that eval and version ask (cargo/compiler.h), its config
// files that cargo could not read warned of on stderr.
CargoCompiler warned_compiler(const Context& context, const std::optional<std::string>& rustc);

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CMD_COMMAND_H_
