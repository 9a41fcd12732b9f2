// A scratch folder for one test, removed after it, for the tests that read
// and write real files.
#ifndef TOOLGATE_TESTS_SCRATCH_H_
#define TOOLGATE_TESTS_SCRATCH_H_

#include <filesystem>
#include <random>  // random_device: tests run side by side
#include <string>

namespace toolgate {
namespace testkit {

class Scratch {
 public:
  explicit Scratch(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path made = fs::temp_directory_path() /
                          ("toolgate-" + name + "-" + std::to_string(std::random_device()()));
    fs::remove_all(made);
    fs::create_directories(made);
    // Resolved, as the listing resolves the package's root.
    root_ = fs::canonical(made);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { std::filesystem::remove_all(root_); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace testkit
}  // namespace toolgate

#endif  // TOOLGATE_TESTS_SCRATCH_H_
