#include "cmd/command.h"

#include <utility>  // move

#include "cargo/compiler.h"
#include "cargo/package.h"  // relative_to
#include "lexer.h"
#include "out/put.h"
#include "out/report.h"
#include "read/file.h"

namespace toolgate {
namespace cli {

Outcome failed(std::string message) {
  return Outcome{Outcome::Exit::Failed, Error{std::move(message)}};
}

ReadFile safe_reader() {
  return [](const std::filesystem::path& path) {
    LoadedFile out;
    const FileRead read = read_regular_file(path, native::lexer::kMaxInput, out.text);
    switch (read.status) {
      case FileRead::Status::Read:
        out.status = LoadedFile::Status::Read;
        break;
      case FileRead::Status::NotRegular:
        out.status = LoadedFile::Status::Refused;
        out.why = read.why;
        break;
      case FileRead::Status::TooLarge:
        out.status = LoadedFile::Status::Refused;
        out.why = "it is larger than 4 GiB";
        break;
      case FileRead::Status::Failed:
        out.status = LoadedFile::Status::Failed;
        out.why = read.why;
        break;
    }
    return out;
  };
}

FileText read_or_say(const RustFile& file, const std::string& shown, bool color) {
  thread_local std::string text;
  const FileRead read = read_regular_file(file.path, native::lexer::kMaxInput, text);
  if (read.status == FileRead::Status::Read) return FileText{&text, "", false};
  if (read.status == FileRead::Status::NotRegular) {
    return FileText{nullptr, headline("note", "left out " + shown + ": " + read.why, color) + "\n",
                    false};
  }
  const std::string why =
      read.status == FileRead::Status::TooLarge ? "it is larger than 4 GiB" : read.why;
  return FileText{nullptr, headline("error", "could not read " + shown + ": " + why, color) + "\n",
                  true};
}

bool say_files(const PackageFiles& files, const std::filesystem::path& base, bool verbose,
               bool color) {
  bool read_all = true;
  for (const FileNote& n : files.notes) {
    put(stderr, headline(n.error ? "error" : "note", n.text, color));
    read_all = read_all && !n.error;
  }
  for (const LeftOut& l : files.left_out) {
    if (!verbose && !always_said(l)) continue;
    put(stderr,
        headline("note", "left out " + relative_to(l.path, base) + ": " + why_text(l), color));
  }
  return read_all;
}

CargoCompiler warned_compiler(const Context& context, const std::optional<std::string>& rustc) {
  CargoCompiler c = compiler(rustc);
  for (const std::string& problem : c.problems) {
    put(stderr, headline("warning", problem + "; cargo could not read it either", context.color));
  }
  return c;
}

}  // namespace cli
}  // namespace toolgate
