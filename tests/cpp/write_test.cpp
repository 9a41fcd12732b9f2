// Writing a fixed file back: in its place, whole, never over what changed
// since it was read, and never through a link, on POSIX and on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>  // the note of what a platform cannot check
#include <iterator>
#include <string>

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

}  // namespace
}  // namespace cli
}  // namespace toolgate
