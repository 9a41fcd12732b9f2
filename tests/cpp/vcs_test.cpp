// What the fix asks git and tells it: each file's state as `git status`
// gives it (a folder standing for the files below it), the status asked in
// batches that fit a command line, and paths named in a diff as git names
// them, so that `git apply` reads them back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "args/options.h"
#include "out/diff.h"
#include "write/vcs.h"

namespace toolgate {
namespace cli {
namespace {

TEST(Vcs, AFolderEntryStandsForEveryFileBelowIt) {
  using namespace std::string_literals;
  // git names an ignored folder, not the files in it, and an untracked one
  // too when not asked for every file.
  const std::map<std::string, FileState> states =
      parse_status("!! target/\0?? new/\0 M src/a.rs\0!! src/gen.rs\0"s);
  const struct {
    const char* rel;
    FileState want;
  } cases[] = {
      {"target/x.rs", FileState::Ignored},  {"target/deep/er/x.rs", FileState::Ignored},
      {"new/lib.rs", FileState::Untracked}, {"src/a.rs", FileState::Dirty},
      {"src/gen.rs", FileState::Ignored},   {"src/b.rs", FileState::Clean},
      {"targets/x.rs", FileState::Clean},  // a folder's name, not a prefix of one
      {"src/a.rs/x", FileState::Clean},    // a file's entry is no folder's
      {"lib.rs", FileState::Clean},
  };
  for (const auto& c : cases) EXPECT_EQ(state_of(states, c.rel), c.want) << c.rel;

  const std::optional<std::string> no =
      refusal({{"target/x.rs", FileState::Ignored}, {"src/b.rs", FileState::Clean}}, Allowed{});
  ASSERT_TRUE(no);
  EXPECT_NE(no->find("  * target/x.rs (ignored)\n"), std::string::npos) << *no;
  EXPECT_FALSE(refusal({{"target/x.rs", FileState::Ignored}}, Allowed{true, false}));
  EXPECT_TRUE(refusal({{"target/x.rs", FileState::Ignored}}, Allowed{false, true}));
}

TEST(Vcs, StatusIsAskedInBatchesThatFitACommandLine) {
  const std::vector<std::string> fixed{"git", "status", "--"};  // 6 + 9 + 5 = 20 quoted
  const struct {
    std::vector<std::string> paths;
    size_t limit;
    std::vector<std::vector<std::string>> want;
  } cases[] = {
      {{}, 100, {}},
      {{"a.rs", "b.rs", "c.rs"}, 100, {{"a.rs", "b.rs", "c.rs"}}},
      // Each path takes its length and three more: 20 + 7 + 7 = 34.
      {{"a.rs", "b.rs", "c.rs"}, 34, {{"a.rs", "b.rs"}, {"c.rs"}}},
      {{"a.rs", "b.rs", "c.rs"}, 33, {{"a.rs"}, {"b.rs"}, {"c.rs"}}},
      // Backslashes and quotes may be doubled on Windows.
      {{"a\\b.rs", "c.rs"}, 36, {{"a\\b.rs"}, {"c.rs"}}},
      {{"a\\b.rs", "c.rs"}, 37, {{"a\\b.rs", "c.rs"}}},
      // Too long for any line: alone, for the system to refuse or take.
      {{"a.rs", std::string(50, 'x'), "b.rs"}, 40, {{"a.rs"}, {std::string(50, 'x')}, {"b.rs"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(batches(fixed, c.paths, c.limit), c.want) << c.limit;
  }

  // Thousands of files, as a large package has, on Windows' line.
  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i)
    many.push_back("crates/member/src/module_" + std::to_string(i) + ".rs");
  const std::vector<std::vector<std::string>> split = batches(fixed, many);
  ASSERT_GT(split.size(), 1u);
  std::vector<std::string> joined;
  for (const auto& batch : split) {
    size_t length = 20;
    for (const std::string& p : batch) length += p.size() + 3;
    EXPECT_LE(length, kCommandLine);
    joined.insert(joined.end(), batch.begin(), batch.end());
  }
  EXPECT_EQ(joined, many);
}

TEST(Diff, NamesPathsAsGitQuotesThem) {
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"src/lib.rs", "a/src/lib.rs"},
      {"src/my file.rs", "a/src/my file.rs"},  // a space is quoted by no one
      {"src/tab\there.rs", "\"a/src/tab\\there.rs\""},
      {"src/\"q\".rs", "\"a/src/\\\"q\\\".rs\""},
      {"src/back\\slash.rs", "\"a/src/back\\\\slash.rs\""},
      {"src/\xC3\xA9t\xC3\xA9.rs", "\"a/src/\\303\\251t\\303\\251.rs\""},
      {"src/\x1b\x7f\n.rs", "\"a/src/\\033\\177\\n.rs\""},
  };
  for (const auto& c : cases) EXPECT_EQ(git_name("a/", c.path), c.want) << c.path;

  const std::vector<Edit> edits{Edit{0, 2, "", "never", {0, 2}}};
  const struct {
    const char* path;
    std::string head;
  } heads[] = {
      // As git ends them: a name with a space, unquoted, ends at a tab.
      {"src/my file.rs",
       "diff --git a/src/my file.rs b/src/my file.rs\n--- a/src/my file.rs\t\n"
       "+++ b/src/my file.rs\t\n@@ -1,2 +1 @@\n"},
      {"src/\xC3\xA9.rs",
       "diff --git \"a/src/\\303\\251.rs\" \"b/src/\\303\\251.rs\"\n--- \"a/src/\\303\\251.rs\"\n"
       "+++ \"b/src/\\303\\251.rs\"\n@@ -1,2 +1 @@\n"},
  };
  for (const auto& h : heads) {
    const std::string diff = unified_diff(h.path, "a\nb\n", edits);
    EXPECT_EQ(diff.substr(0, h.head.size()), h.head) << diff;
  }
}

TEST(Options, CargosFlagsAreTakenAndPassedOn) {
  const std::vector<std::string> switches = [] {
    std::vector<std::string> s{"dry-run", "workspace"};
    s.insert(s.end(), kCargoSwitches.begin(), kCargoSwitches.end());
    return s;
  }();
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> passed;  // to cargo check
    bool quiet;
    unsigned verbose;
  } cases[] = {
      {{}, {}, false, 0},
      {{"-q"}, {"--quiet"}, true, 0},
      {{"--quiet", "--offline"}, {"--offline", "--quiet"}, true, 0},
      {{"-v", "--verbose"}, {"--verbose", "--verbose"}, false, 2},
      {{"-vv", "--locked"}, {"--locked", "--verbose", "--verbose"}, false, 2},
      {{"--features", "a b", "-Fc", "-F=d", "-F", "e,f", "--features=g"},
       {"--features", "a b", "--features", "c", "--features", "d", "--features", "e,f",
        "--features", "g"},
       false,
       0},
      {{"--all-features", "--no-default-features", "--frozen", "--dry-run"},
       {"--all-features", "--no-default-features", "--frozen"},
       false,
       0},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<Options> o =
        options(c.args, "fix", {"manifest-path", "package", "features"}, switches, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(cargo_args(*o), c.passed);
    EXPECT_EQ(o->quiet, c.quiet);
    EXPECT_EQ(o->verbose, c.verbose);
  }

  const struct {
    std::vector<std::string> args;
    const char* command;
    const char* error;
  } refused[] = {
      {{"-q", "-v"}, "fix", "cannot set both --verbose and --quiet"},
      {{"--quiet=yes"}, "fix", "`--quiet` takes no value"},
      {{"-F"}, "fix", "`-F` needs the features"},
      {{"-q"}, "eval", nullptr},  // a positional word there, as before
      {{"--verbose"}, "version", "unknown option `--verbose`; see `cargo toolgate version --help`"},
  };
  for (const auto& r : refused) {
    std::string error;
    const std::optional<Options> o =
        options(r.args, r.command,
                std::string(r.command) == "fix" ? std::vector<std::string>{"features"}
                                                : std::vector<std::string>{},
                {}, &error);
    if (!r.error) {
      ASSERT_TRUE(o) << error;
      EXPECT_EQ(o->positional, r.args);
      continue;
    }
    EXPECT_FALSE(o);
    EXPECT_EQ(error, r.error);
  }
}

}  // namespace
}  // namespace cli
}  // namespace toolgate
