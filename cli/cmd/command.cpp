/*
 * Helpers that the commands share: they read source files, turn what goes wrong into headlines on
 * stderr, and gather crates for the fix. The outcome of a read decides whether a file is used,
 * left out with a note, or counted as an error. CratePlan is filled by add(), one package at a
 * time, and then used up by a single fix(). Its lists run in parallel, so whatever grows one of
 * them must keep the others in step.
 */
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
  // The buffer is shared by every call on the same thread, so the text returned is overwritten by
  // the next call; a caller that needs it longer must copy it.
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
    // A plain note leaves the result as it was; only an error turns it false, and later notes are
    // still printed.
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

void CratePlan::add(const PackageFiles& files, const std::vector<const std::string*>& texts,
                    const std::vector<char>& wanted) {
  const size_t base = named_.size();
  for (const RustFile& f : files.files) {
    // Each file gets a name here, even one without text, since ids count places in this list. The
    // name stays empty unless several crates compile the file.
    named_.push_back(f.crates.size() > 1 ? crates_named(files, f) : std::string());
  }
  // A crate's number in `files` starts at 0 for each package, so it is shifted by the crates
  // already held: after a package with 2 crates, crate 1 of the next is crates_[3].
  const size_t first = crates_.size();
  for (const CrateOf& c : files.crates) {
    crates_.push_back(SharedCrate{{}, {}, Settings{Floor{}, "", c.names}});
  }
  own_.resize(crates_.size());
  for (size_t i = 0; i < files.files.size(); ++i) {
    if (!texts[i]) continue;
    const RustFile& f = files.files[i];
    for (const InCrate& in : f.crates) {
      if (!wanted.empty() && !wanted[in.crate]) continue;
      SharedCrate& c = crates_[first + in.crate];
      FixFile file;
      file.rel = f.rel;
      file.module = in.module;
      file.text = *texts[i];
      c.files.push_back(std::move(file));
      c.ids.push_back(base + i);
      // Pushed in step with c.files, so that entry j of both is the same file. The floor and
      // rust_version are the file's own; the names are the crate's.
      own_[first + in.crate].push_back(
          Settings{f.settings.floor, f.settings.rust_version, c.settings.crates});
    }
  }
}

std::vector<FileFix> CratePlan::fix() {
  // Pointed at once no vector of them grows.
  for (size_t c = 0; c < crates_.size(); ++c) {
    // The pointers lead into own_, which stays in place while crates_ is moved away below.
    for (size_t j = 0; j < crates_[c].files.size(); ++j) crates_[c].files[j].settings = &own_[c][j];
  }
  const size_t count = named_.size();
  return fix_crates(std::move(crates_), count, named_);
}

}  // namespace cli
}  // namespace toolgate
