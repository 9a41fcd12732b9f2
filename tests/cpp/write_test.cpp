// Writing a fixed file back: in its place, whole, never over what changed
// since it was read, and never through a link, on POSIX and on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>  // raise, SIGTERM
#include <filesystem>
#include <fstream>
#include <iostream>  // the note of what a platform cannot check
#include <iterator>
#include <string>

#ifdef _WIN32
#include <windows.h>  // SetFileAttributesW
#endif

#include "scratch.h"
#include "write/write.h"

namespace toolgate {
namespace cli {
namespace {

namespace fs = std::filesystem;
using testkit::Scratch;

void put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string held(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string names_in(const fs::path& dir) {
  std::string names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names += e.path().filename().string() + " ";
  }
  return names;
}

// Line ends, a byte order mark and a NUL pass as they are, both ways.
TEST(Write, ReplacesTheFileWholeInItsPlace) {
  const Scratch scratch("write-replace");
  const fs::path file = scratch.root() / "lib.rs";
  const std::string before = "\xEF\xBB\xBF#[toolgate::since(1.60)]\r\nfn a() {}\r\n\0\n";
  const std::string after =
      "\xEF\xBB\xBF"
      "fn a() {}\r\n\0\n";
  put(file, before);
#ifndef _WIN32
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  Read r = read_file(file);
  ASSERT_TRUE(r.file) << r.error;
  EXPECT_EQ(r.file->bytes, before);
  EXPECT_EQ(replace_file(file, *r.file, after), std::nullopt);
  EXPECT_EQ(held(file), after);
  EXPECT_EQ(names_in(scratch.root()), "lib.rs ");
#ifndef _WIN32
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  // Over the file that the first rename left, as a fix undone puts it back.
  r = read_file(file);
  ASSERT_TRUE(r.file) << r.error;
  EXPECT_EQ(replace_file(file, *r.file, before), std::nullopt);
  EXPECT_EQ(held(file), before);
  EXPECT_EQ(names_in(scratch.root()), "lib.rs ");
}

TEST(Write, LeavesWhatItMayNotWriteAsItIs) {
  const Scratch scratch("write-refused");
  const fs::path file = scratch.root() / "lib.rs";
  const std::string ours = "fn ours() {}\r\n";
  const std::string theirs = "fn mine() {}\r\n";  // as long as ours

  put(file, ours);
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Read r = read_file(file);
  ASSERT_TRUE(r.file) << r.error;
  EXPECT_EQ(replace_file(file, *r.file, "fixed"), std::string("it is read-only"));
  EXPECT_EQ(held(file), ours);
  // Windows removes no read-only file, nor the folder around it.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);

  // Changed in place since it was read, and replaced by another file with
  // the very bytes that were read.
  r = read_file(file);
  ASSERT_TRUE(r.file) << r.error;
  put(file, theirs);
  EXPECT_EQ(replace_file(file, *r.file, "fixed"),
            std::string("it changed on disk since it was read"));
  EXPECT_EQ(held(file), theirs);
  r = read_file(file);
  ASSERT_TRUE(r.file) << r.error;
  put(scratch.root() / "other.rs", theirs);
  fs::rename(scratch.root() / "other.rs", file);
  EXPECT_EQ(replace_file(file, *r.file, "fixed"),
            std::string("it changed on disk since it was read"));
  EXPECT_EQ(held(file), theirs);
  EXPECT_EQ(names_in(scratch.root()), "lib.rs ");

  fs::create_directory(scratch.root() / "dir.rs");
#ifdef _WIN32
  const fs::path device = "NUL";
#else
  const fs::path device = "/dev/null";
#endif
  for (const fs::path& other : {scratch.root() / "dir.rs", device}) {
    r = read_file(other);
    EXPECT_FALSE(r.file) << other;
    EXPECT_EQ(r.error, "it is not a regular file") << other;
  }

  // A link met at the read came after the listing, which resolves them:
  // writing through it would replace the link with a file.
  std::error_code link_error;
  fs::create_symlink(file, scratch.root() / "link.rs", link_error);
#ifdef _WIN32
  if (link_error) {
    std::cout << "[   NOTE   ] " << test_info_->name() << ": no symbolic link on this platform ("
              << link_error.message() << "), so reading through one is not checked\n";
    return;
  }
#else
  ASSERT_FALSE(link_error) << link_error.message();
#endif
  r = read_file(scratch.root() / "link.rs");
  EXPECT_FALSE(r.file);
  EXPECT_EQ(r.error, "it is a symbolic link");
}

// A file with other names is refused whole, never detached from them:
// replacing it would leave the other names with the old text, and writing
// it in place would change names that may lie outside the package.
TEST(Write, RefusesAFileWithOtherHardLinks) {
  const Scratch scratch("write-links");
  const fs::path file = scratch.root() / "lib.rs";
  const fs::path other = scratch.root() / "other.rs";
  put(file, "fn ours() {}\n");
  fs::create_hard_link(file, other);
  const Read r = read_file(file);
  ASSERT_TRUE(r.file) << r.error;
  EXPECT_EQ(r.file->links, 2u);
  EXPECT_EQ(replace_file(file, *r.file, "fixed"),
            std::string("it has 2 names (hard links): a new file in its place would leave the "
                        "others with the old text, and the fix writes no file in place"));
  EXPECT_EQ(held(file), "fn ours() {}\n");
  EXPECT_TRUE(fs::equivalent(file, other));
  EXPECT_EQ(names_in(scratch.root()).size(), std::string("lib.rs other.rs ").size());
  fs::remove(other);
  const Read alone = read_file(file);
  ASSERT_TRUE(alone.file) << alone.error;
  EXPECT_EQ(replace_file(file, *alone.file, "fixed"), std::nullopt);
  EXPECT_EQ(held(file), "fixed");
}

// A folder that its owner may not write is a read-only file's folder: the
// same refusal, root or not. Windows gives a folder's read-only attribute
// no such meaning (Explorer marks customized folders with it), so there it
// is no refusal.
TEST(Write, TreatsAReadOnlyFolderAsAReadOnlyFile) {
  const Scratch scratch("write-folder");
  const fs::path dir = scratch.root() / "src";
  fs::create_directory(dir);
  const fs::path file = dir / "lib.rs";
  put(file, "fn ours() {}\n");
  const Read r = read_file(file);
  ASSERT_TRUE(r.file) << r.error;
#ifdef _WIN32
  SetFileAttributesW(dir.c_str(), GetFileAttributesW(dir.c_str()) | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(replace_file(file, *r.file, "fixed"), std::nullopt);
  EXPECT_EQ(held(file), "fixed");
  SetFileAttributesW(dir.c_str(), GetFileAttributesW(dir.c_str()) & ~FILE_ATTRIBUTE_READONLY);
#else
  fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(replace_file(file, *r.file, "fixed"), std::string("it is read-only"));
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(held(file), "fn ours() {}\n");
  EXPECT_EQ(names_in(dir), "lib.rs ");
#endif
}

// A staged file waits beside the original under a name of the fix's own,
// which the next run finds when a run was stopped before it could clean up,
// and is gone once dropped or committed.
TEST(Write, StagedFilesAreFoundWhenLeftAndGoneOtherwise) {
  const Scratch scratch("write-staged");
  const fs::path file = scratch.root() / "lib.rs";
  put(file, "fn ours() {}\n");
  put(scratch.root() / ".lib.rs.toolgate-not-a-pid", "");
  put(scratch.root() / ".lib.rs.toolgate-1-2.bak", "");
  const Read r = read_file(file);
  ASSERT_TRUE(r.file) << r.error;
  {
    Staged staged;
    ASSERT_EQ(stage(file, *r.file, "fixed", &staged), std::nullopt);
    ASSERT_TRUE(staged.held());
    EXPECT_EQ(held(staged.temp()), "fixed");
    EXPECT_EQ(leftover_temps({file}), std::vector<fs::path>{staged.temp()});
    EXPECT_EQ(held(file), "fn ours() {}\n");
  }
  EXPECT_EQ(leftover_temps({file}), std::vector<fs::path>{});

  // Committed later than staged, it looks written then: cargo, which built
  // meanwhile, must see it as newer than that build.
  Staged staged;
  ASSERT_EQ(stage(file, *r.file, "fixed", &staged), std::nullopt);
  // Staged an hour ago, as far as the clock of the file system goes (which
  // on some platforms counts whole seconds).
  const fs::file_time_type hour_ago = fs::last_write_time(staged.temp()) - std::chrono::hours(1);
  fs::last_write_time(staged.temp(), hour_ago);
  EXPECT_EQ(commit(file, *r.file, staged), std::nullopt);
  EXPECT_GT(fs::last_write_time(file), hour_ago + std::chrono::minutes(30));
  EXPECT_FALSE(staged.held());
  EXPECT_EQ(held(file), "fixed");
  EXPECT_EQ(leftover_temps({file}), std::vector<fs::path>{});

  // Changed while staged: not committed, and the staged file gone.
  const Read again = read_file(file);
  ASSERT_TRUE(again.file) << again.error;
  ASSERT_EQ(stage(file, *again.file, "fixed twice", &staged), std::nullopt);
  put(file, "theirs");
  EXPECT_EQ(commit(file, *again.file, staged), std::string("it changed on disk since it was read"));
  EXPECT_EQ(held(file), "theirs");
  EXPECT_EQ(leftover_temps({file}), std::vector<fs::path>{});
}

#ifndef _WIN32
// SIGTERM while files are staged removes them, and ends the process as the
// signal would have.
TEST(WriteDeathTest, StagedFilesGoOnSigterm) {
  // Forked, not run again through exec: under qemu-user the test binary
  // cannot exec itself.
  testing::FLAGS_gtest_death_test_style = "fast";
  const Scratch scratch("write-signal");
  const fs::path file = scratch.root() / "lib.rs";
  put(file, "fn ours() {}\n");
  EXPECT_EXIT(
      {
        const Read r = read_file(file);
        Staged staged;
        if (!r.file || stage(file, *r.file, "fixed", &staged) || leftover_temps({file}).empty()) {
          std::exit(3);
        }
        std::raise(SIGTERM);
        std::exit(4);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(names_in(scratch.root()), "lib.rs ");
  EXPECT_EQ(held(file), "fn ours() {}\n");
}
#endif

}  // namespace
}  // namespace cli
}  // namespace toolgate
