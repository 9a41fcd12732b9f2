// Work on the files that a manifest's folder surely holds (src/ and the
// rest), done under a guess of the package's settings while `cargo
// metadata` runs, and kept for a file only if the metadata then says the
// same of its package. Not on one core, where cargo and the work would only
// take turns, each evicting the other's caches (about 8 ms more of 110 on
// the benchmark's package).
#ifndef TOOLGATE_CLI_CARGO_EARLY_H_
#define TOOLGATE_CLI_CARGO_EARLY_H_

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>  // move
#include <vector>

#include "cargo/package.h"
#include "cargo/settings.h"
#include "host/parallel.h"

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

template <typename Result>
class Early {
 public:
  using Work = std::function<Result(const std::filesystem::path& file, const std::string& rel,
                                    const Guess&)>;

  // What load() runs beside `cargo metadata`: `work` on each file.
  std::function<void(const std::filesystem::path&)> meanwhile(const Work& work) {
    if (cores() < 2) return {};
    return [this, work](const std::filesystem::path& manifest) {
      guess_ = guess_of(manifest);
      if (!guess_) return;
      Package package;
      package.root = manifest.parent_path();
      const Files files = rust_files(package);
      root_ = files.root;
      results_.resize(files.files.size());
      ok_.assign(files.files.size(), 0);
      for (size_t i = 0; i < files.files.size(); ++i) index_.emplace(files.files[i], i);
      in_parallel(files.files.size(), [&](size_t i) {
        try {
          results_[i] = work(files.files[i], relative_to(files.files[i], files.root), *guess_);
          ok_[i] = 1;
        } catch (const std::exception&) {
          // done again, and reported, under the package's own settings
        }
      });
    };
  }

  // Whether what was done for the files of `files` holds for `package`.
  bool holds(const Files& files, const Package& package, const Settings& settings) const {
    return guess_ && files.root == root_ && package.name == guess_->name &&
           settings.rust_version == guess_->settings.rust_version &&
           settings.crates == guess_->settings.crates;
  }

  // The result for `file`, taken once, if there is one; `shown` must be the
  // path relative to the package, as the guess showed it. Threads may take
  // different files at once.
  std::optional<Result> take(const std::filesystem::path& file, const std::string& shown,
                             const std::string& rel) {
    const auto found = index_.find(file);
    if (found == index_.end() || !ok_[found->second] || shown != rel) return std::nullopt;
    ok_[found->second] = 0;
    return std::move(results_[found->second]);
  }

 private:
  std::optional<Guess> guess_;
  std::filesystem::path root_;
  std::vector<Result> results_;
  std::vector<char> ok_;  // not vector<bool>: each thread writes its own
  std::map<std::filesystem::path, size_t> index_;
};

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_CARGO_EARLY_H_
