// The files of one package read as each crate that compiles them reads them,
// for every command that reports on gates (audit, matrix, bump): each file
// first by itself, on every core, taken from what was done early where that
// holds; then the crates whose files lean on one another read whole, and
// each file that several crates compile made again from all their readings.
//
// What a command makes of a file is its `Work`:
//   Result, View           what a file comes to; one crate's reading of it,
//                          with the `leaning` and `preludes` of read/crate.h
//   alone(i, module)       file i read and done by itself, as `module`
//   failed(i, error)       what an exception while doing so comes to
//   view(result)           the reading in a result; none for a file not read
//   crate(files, names)    the files of one crate read together, in order
//   agreed(views, crates)  one file as several crates read it
//   result(view, text, i)  what file i comes to from its reading
#ifndef TOOLGATE_CLI_READ_PACKAGE_H_
#define TOOLGATE_CLI_READ_PACKAGE_H_

#include <cstddef>  // size_t
#include <exception>
#include <optional>
#include <string>
#include <utility>  // move
#include <vector>

#include "cargo/early.h"
#include "cargo/files.h"
#include "cargo/package.h"
#include "cargo/settings.h"
#include "host/parallel.h"
#include "lexer.h"
#include "read/crate.h"
#include "read/file.h"

namespace toolgate {
namespace cli {

// The module a file is read by itself as: the one its first crate gives.
inline const std::string& alone_module(const RustFile& f) {
  static const std::string root = "crate";
  return f.crates.empty() ? root : f.crates.front().module;
}

// Each file of `files` shown from `base`, which tells a workspace's members
// apart; JSON has them from the package's root.
inline std::vector<std::string> shown_files(const PackageFiles& files,
                                            const std::filesystem::path& base) {
  const std::string prefix = relative_to(files.root, base);
  std::vector<std::string> shown;
  for (const RustFile& f : files.files) {
    shown.push_back(prefix.empty() || prefix == "." ? f.rel : prefix + "/" + f.rel);
  }
  return shown;
}

namespace package_detail {

// Whether crate `c`'s files, read each by itself, are read as the crate
// reads them: each was, under the crate's names and as its root exactly
// where it is the root, and what they leaned on the root gives not.
template <typename Work>
bool crate_alone(const PackageFiles& files, size_t c,
                 const std::vector<std::pair<size_t, std::string>>& members,
                 const std::vector<typename Work::Result>& results, const Work& work) {
  std::vector<Leaning> leaning;
  Preludes root;
  for (const auto& [i, module] : members) {
    const auto* view = work.view(results[i]);
    if (!view || files.files[i].settings.crates != files.crates[c].names ||
        (module == "crate") != (alone_module(files.files[i]) == "crate")) {
      return false;
    }
    leaning.push_back(view->leaning);
    if (module == "crate") root = view->preludes;
  }
  return resolves_alone(leaning, root);
}

}  // namespace package_detail

// What each file of `files` (of `package`, each shown as `shown` says) comes
// to, in their order; into `whole`, when given, which crates were read whole.
template <typename Work>
std::vector<typename Work::Result> read_package(const PackageFiles& files,
                                                const std::string& package,
                                                const std::vector<std::string>& shown,
                                                Early<typename Work::Result>* early, Work& work,
                                                std::vector<char>* whole_crates = nullptr) {
  using Result = typename Work::Result;
  using View = typename Work::View;
  const size_t n = files.files.size();
  std::vector<Result> results(n);
  in_parallel(n, [&](size_t i) {
    const RustFile& f = files.files[i];
    const std::string& module = alone_module(f);
    try {
      if (early) {
        if (std::optional<Result> done = early->take(f, package, shown[i], &module)) {
          results[i] = std::move(*done);
          return;
        }
      }
      results[i] = work.alone(i, module);
    } catch (const std::exception& e) {
      results[i] = work.failed(i, e);
    }
  });

  // The crates read whole, and the files they or several crates compile.
  std::vector<std::vector<std::pair<size_t, std::string>>> members(files.crates.size());
  for (size_t i = 0; i < n; ++i) {
    for (const InCrate& c : files.files[i].crates) members[c.crate].emplace_back(i, c.module);
  }
  std::vector<char> whole(files.crates.size(), 0), again(n, 0);
  for (size_t c = 0; c < files.crates.size(); ++c) {
    whole[c] =
        !members[c].empty() && !package_detail::crate_alone(files, c, members[c], results, work);
    for (const auto& m : members[c]) again[m.first] |= whole[c];
  }
  for (size_t i = 0; i < n; ++i) again[i] |= files.files[i].crates.size() > 1;
  for (size_t i = 0; i < n; ++i) again[i] &= work.view(results[i]) != nullptr;
  std::vector<std::string> texts(n);
  in_parallel(n, [&](size_t i) {
    if (!again[i]) return;
    const FileRead read =
        read_regular_file(files.files[i].path, native::lexer::kMaxInput, texts[i]);
    again[i] = read.status == FileRead::Status::Read;
  });
  // Each file's views: one for each crate (and module) that compiles it.
  std::vector<std::vector<View>> views(n);
  std::vector<Settings> own(n);
  for (size_t i = 0; i < n; ++i) views[i].resize(files.files[i].crates.size());
  for (size_t c = 0; c < files.crates.size(); ++c) {
    std::vector<CrateText> crate;
    std::vector<size_t> view_of;
    for (const auto& [i, module] : members[c]) {
      if (!again[i]) continue;
      own[i] = Settings{files.files[i].settings.floor, files.files[i].settings.rust_version,
                        files.crates[c].names};
      crate.push_back(CrateText{files.files[i].rel, module, texts[i], nullptr});
      view_of.push_back(i);
    }
    if (crate.empty()) continue;
    for (size_t j = 0; j < crate.size(); ++j) crate[j].settings = &own[view_of[j]];
    std::vector<View> read;
    if (whole[c]) read = work.crate(crate, files.crates[c].names);
    // Which view of each file this crate is, in the order of its crates.
    std::vector<size_t> seen(n, 0);
    for (size_t j = 0; j < crate.size(); ++j) {
      const size_t i = view_of[j];
      const std::vector<InCrate>& in = files.files[i].crates;
      size_t v = seen[i];
      while (v < in.size() && in[v].crate != c) ++v;
      seen[i] = v + 1;
      if (v >= in.size()) continue;
      views[i][v] = whole[c] ? std::move(read[j]) : *work.view(results[i]);
    }
  }
  in_parallel(n, [&](size_t i) {
    if (!again[i]) return;
    results[i] =
        views[i].size() == 1
            ? work.result(std::move(views[i][0]), texts[i], i)
            : work.result(work.agreed(std::move(views[i]), crates_named(files, files.files[i])),
                          texts[i], i);
  });
  if (whole_crates) *whole_crates = std::move(whole);
  return results;
}

}  // namespace cli
}  // namespace toolgate

#endif  // TOOLGATE_CLI_READ_PACKAGE_H_
