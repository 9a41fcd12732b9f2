// Work on the files under a manifest's folder, done under a guess of the
// package's settings while `cargo metadata` runs, with the trees of the
// targets that cargo finds by itself: the trees' reading kept if the
// metadata then describes the same workspace, and the work on a file if it
// then judges that file by the same settings. Not on one core, where cargo and the work would only
// take turns, each evicting the other's caches (about 8 ms more of 110 on
// the benchmark's package).
#ifndef TOOLGATE_CLI_CARGO_EARLY_H_
#define TOOLGATE_CLI_CARGO_EARLY_H_

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>  // move
#include <vector>

#include "cargo/files.h"
#include "cargo/metadata.h"
#include "cargo/modules.h"
#include "cargo/package.h"
#include "cargo/settings.h"
#include "host/parallel.h"
#include "lexer.h"

namespace toolgate {
namespace cli {

// What is guessed of the package of a manifest before `cargo metadata` has
// answered, from its Cargo.toml: its name and rust-version, reached as
// `toolgate` only.
struct Guess {
  std::string name;
  Settings settings;
};

// None when the file does not say them plainly (a virtual manifest, an
// inherited rust-version).
std::optional<Guess> guess_of(const std::filesystem::path& manifest);

// The package that a manifest's Cargo.toml says plainly, as `cargo metadata`
// would describe it: its targets where cargo finds them by itself
// (src/lib.rs, src/main.rs, src/bin/, examples/, tests/, benches/,
// build.rs), toolgate a dependency of every target but the build script.
Loaded guessed_load(const std::filesystem::path& manifest, const Guess& guess);

// The module that the work on a file is done as, before the trees are known:
// the crate's root for a target's root file, else a module of it that no
// path names (what lies in other files is then unknown to it, as it is to
// a module whose path is known).
constexpr const char* kGuessedModule = "crate::{guessed}";

template <typename Result>
class Early {
 public:
  // `text`: the file as read for the trees; `file.crates` its one guessed
  // crate, with the module that it is guessed to be there.
  using Work = std::function<Result(const RustFile& file, const Guess&, const std::string& text)>;

  // What load() runs beside `cargo metadata`: every .rs file under the
  // manifest's folder read and lexed for the trees, and worked on as if
  // the guessed package compiled it, on every core; then the trees of the
  // guessed package walked.
  std::function<void(const std::filesystem::path&)> meanwhile(const Work& work,
                                                              const ReadFile& read) {
    if (cores() < 2) return {};
    return [this, work, read](const std::filesystem::path& manifest) {
      guess_ = guess_of(manifest);
      if (!guess_) return;
      const Loaded loaded = guessed_load(manifest, *guess_);
      const Workspace workspace = workspace_of(loaded);
      const std::filesystem::path root = std::filesystem::weakly_canonical(workspace.root, ec_);
      if (ec_) return;
      const std::vector<std::filesystem::path> listed = rust_files_under(root);
      std::vector<LoadedFile> ahead(listed.size());
      results_.resize(listed.size());
      ok_.assign(listed.size(), 0);
      std::set<std::filesystem::path::string_type> roots;
      for (const std::filesystem::path& t : loaded.members[0].targets) {
        roots.insert(std::filesystem::weakly_canonical(t, ec_).native());
      }
      ec_.clear();
      for (const std::filesystem::path& f : listed) {
        index_.emplace(f.native(), files_.size());
        const std::string module = roots.count(f.native()) ? "crate" : kGuessedModule;
        files_.push_back(RustFile{f, relative_to(f, root), guess_->settings, {{0, module}}});
      }
      in_parallel(listed.size(), [&](size_t i) {
        try {
          ahead[i] = read(listed[i]);
          if (ahead[i].status != LoadedFile::Status::Read) return;
          if (ahead[i].text.size() <= native::lexer::kMaxInput) {
            if (may_declare(ahead[i].text)) native::lexer::lex(ahead[i].text, ahead[i].tokens);
            ahead[i].lexed = true;
          }
          results_[i] = work(files_[i], *guess_, ahead[i].text);
          ok_[i] = 1;
        } catch (const std::exception&) {
          // done again, and reported, under the package's own settings
        }
      });
      std::map<std::filesystem::path::string_type, LoadedFile> by_path;
      for (size_t i = 0; i < listed.size(); ++i) {
        by_path.emplace(listed[i].native(), std::move(ahead[i]));
      }
      reading_ = read_workspace(workspace, read, std::move(by_path));
    };
  }

  // What the trees read of `workspace`: the early reading, when it was of
  // the same workspace.
  WorkspaceRead reading(const Workspace& workspace, const ReadFile& read) {
    if (reading_ && same_workspace(reading_->workspace, workspace)) {
      WorkspaceRead out = std::move(*reading_);
      reading_.reset();
      return out;
    }
    return read_workspace(workspace, read);
  }

  // The result for `file` of `package`, taken once, if there is one and it
  // was made of the same file under the same settings; `shown` must be the
  // path relative to the package, as the guess showed it. With `module`, the
  // work must have been done as a crate's root exactly when that is `crate`.
  // Threads may take different files at once.
  std::optional<Result> take(const RustFile& file, const std::string& package,
                             const std::string& shown, const std::string* module = nullptr) {
    if (!guess_ || package != guess_->name || shown != file.rel) return std::nullopt;
    const auto found = index_.find(file.path.native());
    if (found == index_.end() || !ok_[found->second]) return std::nullopt;
    const RustFile& was = files_[found->second];
    if (was.rel != file.rel || was.settings.rust_version != file.settings.rust_version ||
        was.settings.crates != file.settings.crates ||
        (module && (*module == "crate") != (was.crates[0].module == "crate"))) {
      return std::nullopt;
    }
    ok_[found->second] = 0;
    return std::move(results_[found->second]);
  }

 private:
  std::optional<Guess> guess_;
  std::error_code ec_;
  std::optional<WorkspaceRead> reading_;
  std::vector<RustFile> files_;  // as the guess saw them
  std::vector<Result> results_;
  std::vector<char> ok_;  // not vector<bool>: each thread writes its own
  std::map<std::filesystem::path::string_type, size_t> index_;
};

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_EARLY_H_
