// The compiler cargo would build with: its variables, then its config files,
// nearest first, as cargo reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "cargo/config.h"

namespace toolgate {
namespace cli {
namespace {

namespace fs = std::filesystem;

// Each row is a whole config file. A null `rustc` with `error` false means the setting is absent,
// which is fine; null with `error` true means it is there but malformed, such as the number 3 or
// an unclosed string. Both return no value, so the message is what tells them apart.
TEST(Config, BuildSettingOfOneFile) {
  struct Case {
    const char* text;
    const char* rustc;  // nullptr: none
    bool error;
  };
  const Case cases[] = {
      {"[build]\nrustc = \"/opt/nightly/rustc\"\n", "/opt/nightly/rustc", false},
      {"[ build ]  # ours\r\nrustc='C:\\bin\\rustc.exe'  # literal\r\n", "C:\\bin\\rustc.exe",
       false},
      {"build.rustc = \"a\\\\b \\u00e9\"\n", "a\\b \xC3\xA9", false},
      {"\"build\" . \"rustc\" = \"q\"\n", "q", false},
      {"[build]\nrustc-wrapper = \"w\"\ntarget = \"x\"\n", nullptr, false},
      // Another table's key of the same name, and an array of tables.
      {"[target.x86_64]\nrustc = \"no\"\n[[bin]]\nrustc = \"no\"\n", nullptr, false},
      {"[alias]\nb = \"build\"\n[build]\n# rustc = \"commented\"\nrustc = \"yes\"\n", "yes", false},
      {"[build]\nrustc = 3\n", nullptr, true},
      {"[build]\nrustc = \"open\n", nullptr, true},
      {"[build]\nrustc = \"a\" \"b\"\n", nullptr, true},
      {"", nullptr, false},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that it starts empty for each row. The last check reads
    // emptiness as "no error", and a message left by an earlier row would spoil it.
    std::string error;
    const std::optional<std::string> got = build_setting(c.text, "rustc", &error);
    if (c.rustc) {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.rustc) << c.text;
    } else {
      EXPECT_FALSE(got.has_value()) << c.text;
    }
    EXPECT_EQ(!error.empty(), c.error) << c.text << " gave " << error;
  }
}

// The audit's early guess of a package reads its Cargo.toml the same way.
TEST(Config, StringOfAnyTable) {
  // `name` stands in two tables, so a search by bare key could return the wrong one. The dotted
  // path has to match table and key together: `package.name` gives "big", not the string under
  // `[dependencies]`.
  const std::string manifest =
      "[package]\nname = \"big\"\nrust-version = \"1.70\"\n\n[dependencies]\n"
      "name = \"not the package's\"\n";
  EXPECT_EQ(toml_string(manifest, "package.name", nullptr), std::optional<std::string>("big"));
  EXPECT_EQ(toml_string(manifest, "package.rust-version", nullptr),
            std::optional<std::string>("1.70"));
  // Inherited from the workspace: no string of its own.
  EXPECT_FALSE(
      toml_string("[package]\nrust-version.workspace = true\n", "package.rust-version", nullptr));
  std::string error;
  // Unlike the dotted form above, which sets the deeper key `package.rust-version.workspace`, an
  // inline table is a value of the very key asked for. It is not a string, so this one reports an
  // error, where an absent key just gives nothing.
  EXPECT_FALSE(toml_string("[package]\nrust-version = { workspace = true }\n",
                           "package.rust-version", &error));
  EXPECT_FALSE(error.empty());
}

class ConfigFiles : public ::testing::Test {
 protected:
  // Lays out a home folder and a package two levels below `work`, so that a test can put a config
  // file at several distances from the folder it starts in. `HOME` is set in the fixture's own
  // map, not in the process.
  void SetUp() override {
    // Apart from every other run's: the platforms' suites run side by side.
    root_ = fs::temp_directory_path() /
            ("toolgate-config-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(std::random_device()()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home" / ".cargo");
    fs::create_directories(root_ / "work" / "pkg" / "src");
    env_["HOME"] = (root_ / "home").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates missing parent folders first, since opening a stream does not. Binary mode keeps line
  // ends as written on Windows, and the temporary stream closes at the end of its statement, so
  // the text is on disk before a test reads it back.
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Resolves the compiler for a start folder with variables taken from `env_` alone. An unset name
  // gives `nullopt`, while a name set to "" gives an empty string; the wrapper test depends on
  // that difference.
  CargoCompiler at(const fs::path& cwd) {
    return cargo_compiler(cwd, [this](const char* name) -> std::optional<std::string> {
      const auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    });
  }

  // An absolute path that a TOML string holds as it is, on Windows too.
  std::string abs(const char* name) const { return (root_ / name).generic_string(); }

  fs::path root_;
  std::map<std::string, std::string> env_;
};

// Files are merged key by key: `rustc` comes from the nearer file in `work`, while
// `rustc-wrapper`, which that file lacks, still comes from the one in the home folder.
TEST_F(ConfigFiles, NearestFileWinsAndPathsAreRelativeToItsFolder) {
  write(root_ / "home/.cargo/config.toml",
        "[build]\nrustc = \"home-rustc\"\nrustc-wrapper = \"sccache\"\n");
  write(root_ / "work/.cargo/config.toml", "[build]\nrustc = \"tools/rustc\"\n");
  const CargoCompiler got = at(root_ / "work/pkg/src");
  // The base is the folder that holds `.cargo`, not `.cargo` itself: `tools/rustc` in
  // `work/.cargo/config.toml` becomes `work/tools/rustc`.
  EXPECT_EQ(got.rustc.value, (root_ / "work" / "tools/rustc").lexically_normal().string());
  EXPECT_EQ(got.rustc.from,
            (root_ / "work" / ".cargo" / "config.toml").string() + " (build.rustc)");
  ASSERT_TRUE(got.wrapper.has_value());
  EXPECT_EQ(got.wrapper->value, "sccache");  // a bare name is for PATH
  EXPECT_FALSE(got.workspace_wrapper.has_value());
  EXPECT_EQ(got.command(), (std::vector<std::string>{"sccache", got.rustc.value}));

  // `config` is what cargo reads when both exist.
  const std::string legacy = abs("legacy");
  write(root_ / "work/pkg/.cargo/config", "[build]\nrustc = \"" + legacy + "\"\n");
  write(root_ / "work/pkg/.cargo/config.toml", "[build]\nrustc = \"" + abs("new") + "\"\n");
  EXPECT_EQ(at(root_ / "work/pkg").rustc.value, legacy);
}

TEST_F(ConfigFiles, VariablesComeFirstAndAnEmptyWrapperTurnsItOff) {
  write(root_ / "work/.cargo/config.toml",
        "[build]\nrustc = \"" + abs("rustc") + "\"\nrustc-wrapper = \"" + abs("wrap") +
            "\"\nrustc-workspace-wrapper = \"" + abs("ws") + "\"\n");
  CargoCompiler got = at(root_ / "work/pkg");
  // The order of the command line: the wrapper runs the workspace wrapper, which runs the
  // compiler.
  EXPECT_EQ(got.command(), (std::vector<std::string>{abs("wrap"), abs("ws"), abs("rustc")}));

  env_["CARGO_BUILD_RUSTC"] = "/env/build-rustc";
  // Set but empty differs from unset: it overrides the file's `rustc-wrapper` and leaves no
  // wrapper at all, instead of falling through to the file.
  env_["RUSTC_WRAPPER"] = "";
  got = at(root_ / "work/pkg");
  EXPECT_EQ(got.rustc.value, "/env/build-rustc");
  EXPECT_EQ(got.rustc.from, "CARGO_BUILD_RUSTC");
  EXPECT_FALSE(got.wrapper.has_value());

  // `CARGO_BUILD_RUSTC` is still set from the step above, so this shows that `RUSTC` outranks it.
  // The empty `RUSTC_WRAPPER` also still holds, which is why the command below starts with the
  // workspace wrapper.
  env_["RUSTC"] = "/env/rustc";
  env_["CARGO_BUILD_RUSTC_WORKSPACE_WRAPPER"] = "/env/ws";
  got = at(root_ / "work/pkg");
  EXPECT_EQ(got.command(), (std::vector<std::string>{"/env/ws", "/env/rustc"}));
  EXPECT_EQ(got.rustc.from, "RUSTC");
}

// cargo merges its config files key by key, the nearest first: an empty
// wrapper there is no wrapper, not a value to skip for one further out.
TEST_F(ConfigFiles, AnEmptyWrapperInANearerFileTurnsTheOuterOneOff) {
  write(root_ / "home/.cargo/config.toml", "[build]\nrustc-wrapper = \"sccache\"\n");
  write(root_ / "work/.cargo/config.toml", "[build]\nrustc-wrapper = \"" + abs("wrap") +
                                               "\"\nrustc-workspace-wrapper = \"" + abs("ws") +
                                               "\"\n");
  struct Case {
    const char* nearer;  // work/pkg/.cargo/config.toml
    std::vector<std::string> command;
  };
  const Case cases[] = {
      {"[build]\nrustc-wrapper = \"\"\n", {abs("ws"), "rustc"}},
      {"build.rustc-workspace-wrapper = ''\n", {abs("wrap"), "rustc"}},
      {"[build]\nrustc-wrapper = \"\"\nrustc-workspace-wrapper = \"\"\n", {"rustc"}},
      // A file that does not set the key leaves it to the ones further out.
      {"[build]\njobs = 2\n", {abs("wrap"), abs("ws"), "rustc"}},
      // An empty compiler is no compiler: the next file's, as before.
      {"[build]\nrustc = \"\"\n", {abs("wrap"), abs("ws"), "rustc"}},
  };
  for (const Case& c : cases) {
    write(root_ / "work/pkg/.cargo/config.toml", c.nearer);
    EXPECT_EQ(at(root_ / "work/pkg/src").command(), c.command) << c.nearer;
  }
  // The outer file's empty value turns off nothing that a nearer one names.
  write(root_ / "work/pkg/.cargo/config.toml", "[build]\nrustc-wrapper = \"near\"\n");
  write(root_ / "work/.cargo/config.toml", "[build]\nrustc-wrapper = \"\"\n");
  EXPECT_EQ(at(root_ / "work/pkg").command(), (std::vector<std::string>{"near", "rustc"}));
}

TEST_F(ConfigFiles, CargoHomeAndDefaults) {
  EXPECT_EQ(at(root_ / "work/pkg").command(), (std::vector<std::string>{"rustc"}));
  EXPECT_EQ(at(root_ / "work/pkg").rustc.from, "cargo's default");

  // CARGO_HOME holds its config itself; a relative path there is relative to
  // the home's parent folder.
  write(root_ / "cargo-home/config.toml", "[build]\nrustc = \"bin/rustc\"\n");
  env_["CARGO_HOME"] = (root_ / "cargo-home").string();
  EXPECT_EQ(at(root_ / "work/pkg").rustc.value, (root_ / "bin/rustc").lexically_normal().string());

  // A nearer file whose value has the wrong type does not hide the farther one. The result stays
  // what `CARGO_HOME` gave, and the bad value is recorded as a single problem.
  write(root_ / "work/.cargo/config.toml", "[build]\nrustc = [\"not\", \"a string\"]\n");
  const CargoCompiler got = at(root_ / "work/pkg");
  EXPECT_EQ(got.rustc.value, (root_ / "bin/rustc").lexically_normal().string());
  ASSERT_EQ(got.problems.size(), 1u);
  EXPECT_NE(got.problems[0].find("`build.rustc` is not a string"), std::string::npos);
}

}  // namespace
}  // namespace cli
}  // namespace toolgate
