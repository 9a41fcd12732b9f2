#include <gtest/gtest.h>

#include <cstdlib>  // setenv

// Messages about malformed dates end with today's date; the library's own
// test package is promised a fixed one, so that expected texts never change.
// The tests of that promise set and clear the variable themselves.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("CARGO_PKG_NAME", "toolgate-tests", 1);
  return RUN_ALL_TESTS();
}
